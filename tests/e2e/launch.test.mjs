// Starting the real application: --hidden, a launch URL, a second launch handed over to the
// running instance, and start-up failures.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Driver, captureScreen, launch, waitFor } from "./lib/driver.mjs";
import { colourStats } from "./lib/image.mjs";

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

      const second = await launch([]);
      assert.deepEqual(second, { code: 0, stderr: "" });
      await waitFor("the window to show", async () => (await page.execute("return document.visibilityState")) === "visible");
      assert.equal((await page.invoke("desktop_state")).ok.visible, true);
      const log = await page.execute("return document.getElementById('events').textContent");
      assert.match(log, /visible: true/);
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
