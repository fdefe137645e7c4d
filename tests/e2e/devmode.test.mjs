// Development mode in the real window: a start with development options is an instance of its
// own beside the installed one, the web inspector opens from the View menu and with F12, and the
// page's console reaches standard error.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DEV_INSTANCE, Driver, INSTANCE, PARVEL, instanceRunning, launch, waitFor } from "./lib/driver.mjs";
import { pressKeys, shownWindow } from "./lib/x11.mjs";

const listText = (page, id) => page.execute(`return [...document.querySelectorAll("#${id} li:not(.muted)")].map((li) => li.textContent)`);
// Nothing listens there: the development instance only needs an option that changes nothing.
const devOptions = ["--api-origin", "https://127.0.0.1:9"];
const zoomIn = (page) => page.invoke("zoom", { step: 1 });
const storedZoom = (identifier) => {
  const file = join(process.env.XDG_DATA_HOME, identifier, "settings.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).zoom : undefined;
};

describe("development mode", () => {
  let work;
  let plainLog;
  let plainWrapper;
  let drivers = [];

  // A program that keeps its standard error in `log`.
  const wrapper = (name, log) => {
    const file = join(work, `${name}.sh`);
    writeFileSync(file, `#!/bin/sh\nexec "${PARVEL}" "$@" 2>>"${log}"\n`);
    chmodSync(file, 0o755);
    return file;
  };

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "parvel-devmode-"));
    plainLog = join(work, "plain.log");
    plainWrapper = wrapper("plain", plainLog);
    // One session per driver: two windows at once need two.
    drivers = [await Driver.start(), await Driver.start()];
  });

  after(async () => {
    for (const driver of drivers) await driver.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("a development start runs beside the installed one: neither hands over, each answers", async () => {
    const plain = await drivers[0].session([]);
    let dev;
    try {
      await plain.ready();
      dev = await drivers[1].session(devOptions);
      await dev.ready();
      assert.equal(await instanceRunning(INSTANCE), true);
      assert.equal(await instanceRunning(DEV_INSTANCE), true);

      // A second start goes to the instance of its kind, and only there.
      assert.equal((await launch(["parvel://chat/1"])).code, 0);
      assert.equal((await launch([...devOptions, "parvel://chat/2"])).code, 0);
      assert.equal((await launch(["--data-dir", join(work, "elsewhere"), "parvel://chat/3"])).code, 0);
      await waitFor("the plain instance's link", async () => (await listText(plain, "links")).length === 1);
      await waitFor("the development instance's links", async () => (await listText(dev, "links")).length === 2);
      assert.deepEqual(await listText(plain, "links"), ["parvel://chat/1"]);
      assert.deepEqual(await listText(dev, "links"), ["parvel://chat/2", "parvel://chat/3"]);

      // Each keeps its settings in a folder of its own.
      assert.deepEqual(await zoomIn(dev), { ok: null });
      await waitFor("the development instance's settings", () => storedZoom(DEV_INSTANCE) > 1);
      assert.notEqual(storedZoom(INSTANCE), storedZoom(DEV_INSTANCE));
      assert.equal((await plain.invoke("desktop_state")).ok.zoom, 1);
      assert.ok((await dev.invoke("desktop_state")).ok.zoom > 1);
    } finally {
      await dev?.close({ name: DEV_INSTANCE });
      await plain.close();
    }
  });

  test("--data-dir names the development instance's folder", async () => {
    const folder = join(work, "data");
    const dev = await drivers[1].session(["--data-dir", folder]);
    try {
      await dev.ready();
      assert.equal(await instanceRunning(INSTANCE), false);
      assert.deepEqual(await zoomIn(dev), { ok: null });
      await waitFor("the settings in the named folder", () => existsSync(join(folder, "settings.json")));
      assert.ok(JSON.parse(readFileSync(join(folder, "settings.json"), "utf8")).zoom > 1);
    } finally {
      await dev.close({ name: DEV_INSTANCE });
    }
  });

  test("the View menu's Developer Tools and F12 open the inspector", async () => {
    // The View menu is the third, whatever the language.
    const inspectorItem = (bar) => bar[2]?.items.find((item) => item.id === "inspector");
    let page = await drivers[0].session([]);
    try {
      await page.ready();
      const item = inspectorItem((await page.invoke("test_menu_bar")).ok);
      assert.ok(item, "no inspector item in the View menu");
      assert.deepEqual(await page.invoke("test_inspector"), { ok: false });
      assert.deepEqual(await page.invoke("test_menu_activate", { id: "inspector" }), { ok: true });
      await waitFor("the inspector to open from the menu", async () => (await page.invoke("test_inspector")).ok);
    } finally {
      await page.close();
    }

    page = await drivers[0].session([]);
    try {
      await page.ready();
      const main = await waitFor("the main window", () => shownWindow("Parvel"));
      await pressKeys(main.id, "F12");
      await waitFor("the inspector to open with F12", async () => (await page.invoke("test_inspector")).ok);
    } finally {
      await page.close();
    }
  });

  test("the page's console calls reach standard error, one line each with the level", async () => {
    const page = await drivers[0].session([], { binary: plainWrapper });
    try {
      await page.ready();
      await page.execute(`console.warn("x"); console.error("two\\nlines", { a: 1 }); console.log(42, null);`);
      const lines = () => readFileSync(plainLog, "utf8").split("\n");
      await waitFor("the console lines", () => lines().includes("console log: 42 null"));
      const seen = lines().filter((line) => line.startsWith("console "));
      for (const expected of ["console warn: x", 'console error: two\\nlines {"a":1}', "console log: 42 null"]) {
        assert.equal(seen.filter((line) => line === expected).length, 1, `${expected} in ${JSON.stringify(seen)}`);
      }
    } finally {
      await page.close();
    }
  });
});
