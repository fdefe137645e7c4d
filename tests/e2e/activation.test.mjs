// A second launch hands the running instance the leave to take the focus that its launcher gave
// it (an X11 startup id here; a Wayland activation token is handed over the same way), so that
// a window manager that prevents focus stealing still brings the window to the front.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { Driver, launch, waitFor } from "./lib/driver.mjs";
import { shownWindow } from "./lib/x11.mjs";

const run = promisify(execFile);

// The value of a UTF8_STRING property, or null when the window has none.
async function textProperty(id, name) {
  const { stdout } = await run("xprop", ["-id", id, name]);
  return /= "(.*)"$/m.exec(stdout)?.[1] ?? null;
}

describe("the activation of a second launch", () => {
  let driver;
  let page;

  before(async () => {
    driver = await Driver.start();
    page = await driver.session();
    await page.ready();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
  });

  test("a second launch's startup id becomes the running instance's", async () => {
    const main = await shownWindow("Parvel");
    assert.ok(main, "no window titled Parvel on the screen");
    const { stdout } = await run("xprop", ["-id", main.id, "WM_CLIENT_LEADER"]);
    const leader = /window id # (0x[0-9a-f]+)/.exec(stdout)?.[1];
    assert.ok(leader, `no client leader: ${stdout}`);
    assert.equal(await textProperty(leader, "_NET_STARTUP_ID"), null, "started without one");

    for (const id of ["launcher-1-parvel_TIME4242", "launcher-2-parvel_TIME4343"]) {
      const env = { ...process.env, DESKTOP_STARTUP_ID: id };
      delete env.XDG_ACTIVATION_TOKEN;
      assert.equal((await launch([], { env })).code, 0);
      await waitFor(`the startup id ${id}`, async () => (await textProperty(leader, "_NET_STARTUP_ID")) === id);
    }
    // A launch without one leaves the last one in place and still shows the window.
    const env = { ...process.env };
    delete env.DESKTOP_STARTUP_ID;
    delete env.XDG_ACTIVATION_TOKEN;
    assert.equal((await launch([], { env })).code, 0);
    assert.equal((await page.invoke("desktop_state")).ok.visible, true);
    assert.equal(await textProperty(leader, "_NET_STARTUP_ID"), "launcher-2-parvel_TIME4343");
  });
});
