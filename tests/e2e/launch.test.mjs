// Starting the real application: --hidden, a launch URL, a second launch handed over to the
// running instance, and start-up failures.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Driver, captureScreen, launch, mainWindowSize, waitFor, waitForInstanceGone } from "./lib/driver.mjs";
import { colourStats } from "./lib/image.mjs";

// Gaps between the ticks of a `every` ms interval run for `span` ms, without those of the first
// `settle` ms (the engine slows a hidden page only after a few seconds).
const intervalGaps = (page, every, span, settle) =>
  page.executeAsync(`
    const [every, span, settle] = arguments;
    const start = performance.now();
    const ticks = [];
    const timer = setInterval(() => ticks.push(performance.now() - start), every);
    await new Promise((resolve) => setTimeout(resolve, span));
    clearInterval(timer);
    const late = ticks.filter((t) => t >= settle);
    return { state: document.visibilityState, gaps: late.slice(1).map((t, i) => t - late[i]) };`, every, span, settle);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const listText = (page, id) => page.execute(`return [...document.querySelectorAll("#${id} li:not(.muted)")].map((li) => li.textContent)`);

describe("starting the application", () => {
  let driver;
  before(async () => (driver = await Driver.start()));
  after(async () => driver?.stop());

  test("--hidden shows no window until a second launch brings it up", async () => {
    const page = await driver.session(["--hidden"]);
    try {
      await page.ready();
      assert.equal(await page.execute("return document.visibilityState"), "hidden");
      assert.equal((await page.invoke("desktop_state")).ok.visible, false);
      assert.equal(colourStats(await captureScreen()).distinct, 1, "something is on the screen");
      // The hidden page keeps its timers: a 100 ms interval does not stretch towards a second.
      const hidden = await intervalGaps(page, 100, 6000, 3000);
      assert.equal(hidden.state, "hidden");
      assert.ok(hidden.gaps.length >= 10, `only ${hidden.gaps.length} ticks while hidden: ${hidden.gaps}`);

      const second = await launch([]);
      assert.deepEqual(second, { code: 0, stderr: "" });
      await waitFor("the window to show", async () => (await page.execute("return document.visibilityState")) === "visible");
      assert.equal((await page.invoke("desktop_state")).ok.visible, true);
      const log = await page.execute("return document.getElementById('events').textContent");
      assert.match(log, /visible: true/);
      const visible = await intervalGaps(page, 100, 2000, 0);
      assert.equal(visible.state, "visible");
      // A generous bound: throttling makes the hidden gaps about ten times the visible ones.
      assert.ok(median(hidden.gaps) < 3 * median(visible.gaps),
        `hidden gaps ${Math.round(median(hidden.gaps))} ms, visible ${Math.round(median(visible.gaps))} ms`);
    } finally {
      await page.close();
    }
  });

  test("a second launch hands over its deep link and ends", async () => {
    const page = await driver.session();
    try {
      await page.ready();
      const second = await launch(["parvel://chat/9"]);
      assert.equal(second.code, 0);
      await waitFor("the link on the page", async () => (await listText(page, "links")).length === 1);
      assert.deepEqual(await listText(page, "links"), ["parvel://chat/9"]);
      // Not a launch URL: two arguments. Nothing is queued, the window is still brought up.
      assert.equal((await launch(["--hidden", "parvel://chat/10"])).code, 0);
      assert.equal((await launch(["parvel://chat/11"])).code, 0);
      await waitFor("the next link", async () => (await listText(page, "links")).length === 2);
      assert.deepEqual(await listText(page, "links"), ["parvel://chat/9", "parvel://chat/11"]);
    } finally {
      await page.close();
    }
  });

  test("a notification URL as the only argument opens its path", async () => {
    const page = await driver.session(["parvel://notification?path=%2Fchats%2F42"]);
    try {
      await page.ready();
      assert.deepEqual(await listText(page, "opened"), ["/chats/42"]);
      assert.equal(await page.execute("return document.visibilityState"), "visible");
    } finally {
      await page.close();
    }
  });

  test("a damaged window-state file gives the default geometry", async () => {
    const folder = join(process.env.XDG_DATA_HOME, "com.parvel.desktop");
    const file = join(folder, ".window-state.json");
    const record = (fields) => JSON.stringify({ x: 100, y: 50, width: 1000, height: 700, maximized: false, fullscreen: false, ...fields });
    const cases = [
      { name: "a good record", make: () => writeFileSync(file, record({})), size: [1000, 700] },
      { name: "a wrong type", make: () => writeFileSync(file, record({ maximized: "yes" })), size: [1280, 820] },
      { name: "a huge number", make: () => writeFileSync(file, record({ width: 1e300 })), size: [1280, 820] },
      { name: "not JSON", make: () => writeFileSync(file, record({}).slice(0, -1)), size: [1280, 820] },
      { name: "not an object", make: () => writeFileSync(file, "[1000, 700]"), size: [1280, 820] },
      { name: "a folder", make: () => mkdirSync(file), size: [1280, 820] },
      { name: "a huge file", make: () => writeFileSync(file, record({}) + " ".repeat(1 << 20)), size: [1280, 820] },
    ];
    for (const { name, make, size } of cases) {
      rmSync(folder, { recursive: true, force: true });
      mkdirSync(folder, { recursive: true });
      make();
      const page = await driver.session();
      try {
        await page.ready();
        assert.deepEqual(await mainWindowSize(), size, name);
      } finally {
        await page.close();
      }
    }
    rmSync(folder, { recursive: true, force: true });
  });

  test("a first start, before the data folder exists, keeps the geometry it quits with", async () => {
    const folder = join(process.env.XDG_DATA_HOME, "com.parvel.desktop");
    rmSync(folder, { recursive: true, force: true });
    const page = await driver.session();
    try {
      await page.ready();
      // The program may end before the call's answer reaches the page.
      await page.invoke("test_menu_activate", { id: "quit" }).catch(() => {});
      await waitForInstanceGone();
    } finally {
      await page.close().catch(() => {});
    }
    const geometry = JSON.parse(readFileSync(join(folder, ".window-state.json"), "utf8"));
    assert.deepEqual([geometry.width, geometry.height], [1280, 820]);
  });

  test("start-up failures end with status 101 and say why", async () => {
    const { HOME, XDG_DATA_HOME, ...withoutHome } = process.env;
    const noFolder = await launch([], { env: withoutHome });
    assert.equal(noFolder.code, 101);
    assert.match(noFolder.stderr, /^the desktop app failed to start: the data folder cannot be found/m);

    const { DISPLAY, ...withoutDisplay } = process.env;
    const noDisplay = await launch([], { env: withoutDisplay });
    assert.equal(noDisplay.code, 101);
    assert.match(noDisplay.stderr, /^the desktop app failed to start: cannot open the display/m);
  });
});
