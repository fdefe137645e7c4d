// The real window under Wayland (a headless weston with its desktop shell, GDK_BACKEND=wayland):
// a minimized window is published as hidden, and each way of showing it again brings it back on
// the screen: the tray's left click, the tray's "Open", a second launch and the quit guard,
// whose dialog must not appear without its window. This weston has no seat: the title bar's
// buttons and the clipboard are tested in wayland-seat.test.mjs.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { ARTIFACTS, Driver, launch, waitFor } from "./lib/driver.mjs";
import { colourStats, encodePng } from "./lib/image.mjs";
import { captureWaylandScreen } from "./lib/wayland.mjs";
import { Watcher } from "./lib/watcher.mjs";

const run = promisify(execFile);
const gdbus = async (...args) => (await run("gdbus", ["call", "--session", ...args])).stdout.trim();

process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];

// The status page's title bar colour: present on the screen exactly while the window is.
const PAGE = 0x1d2b36;
const pageOnScreen = async () => colourStats(await captureWaylandScreen()).count(PAGE) > 10000;

async function saveScreen(name) {
  writeFileSync(join(ARTIFACTS, name), encodePng(await captureWaylandScreen()));
}

const visible = async (page) => (await page.invoke("desktop_state")).ok.visible;

describe("the window under Wayland", () => {
  let driver;
  let page;
  let watcher;
  let item;

  before(async () => {
    assert.ok(process.env.WAYLAND_DISPLAY && !process.env.DISPLAY, "not a Wayland-only session");
    watcher = await Watcher.start();
    driver = await Driver.start();
    page = await driver.session();
    await page.ready();
    await waitFor("the tray icon to register", () => watcher.registrations().length === 1);
    item = watcher.registrations()[0].registered;
    await waitFor("the page on the screen", pageOnScreen, 15000);
  });

  after(async () => {
    await page?.close().catch(() => {});
    await driver?.stop();
    await watcher?.stop();
  });

  // Minimizes through the Window menu, as the user would; the window leaves the screen.
  async function minimize() {
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "minimize" }), { ok: true });
    await waitFor("visible false", async () => (await visible(page)) === false);
    await waitFor("the window to leave the screen", async () => !(await pageOnScreen()));
  }

  async function shownAgain(what) {
    await waitFor(`visible true after ${what}`, async () => (await visible(page)) === true);
    await waitFor(`the window on the screen after ${what}`, pageOnScreen);
  }

  const ways = [
    ["the tray's left click", () => gdbus("--dest", item, "--object-path", "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")],
    ["the tray's Open", async () => {
      const layout = await gdbus("--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.GetLayout", "0", "1", "[]");
      const open = /<\((\d+), \{[^{}]*'label': <'Open'>/.exec(layout)?.[1];
      assert.ok(open, `no Open item in ${layout}`);
      await gdbus("--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", open, "clicked", "<0>", "0");
    }],
    ["a second launch", async () => assert.equal((await launch([])).code, 0)],
    // This weston has no xdg-activation: the token handed over must not keep the window away.
    ["a second launch with an activation token", async () => {
      const env = { ...process.env, XDG_ACTIVATION_TOKEN: "launcher-token-1" };
      assert.equal((await launch([], { env })).code, 0);
    }],
  ];

  const viewSize = () => page.execute("return [window.innerWidth, window.innerHeight]");

  for (const [what, show] of ways) {
    test(`a minimized window is published hidden and comes back with ${what}`, async () => {
      await page.execute("window.sameDocument = true");
      const size = await viewSize();
      await minimize();
      await show();
      await shownAgain(what);
      // The same document, at the same size.
      assert.equal(await page.execute("return window.sameDocument === true"), true);
      assert.deepEqual(await viewSize(), size);
    });
  }

  test("a maximized window comes back maximized", async () => {
    const normal = await viewSize();
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "maximize" }), { ok: true });
    await waitFor("the window to fill the output", async () => (await viewSize())[0] > normal[0]);
    const maximized = await viewSize();
    await minimize();
    await ways[0][1]();
    await shownAgain("the tray's left click");
    await waitFor("the maximized size", async () => JSON.stringify(await viewSize()) === JSON.stringify(maximized));
  });

  test("quit with unsaved work shows the window with its dialog", async () => {
    await minimize();
    assert.deepEqual(await page.invoke("set_unsaved", { on: true }), { ok: null });
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "quit" }), { ok: true });
    await shownAgain("quit");
    await saveScreen("wayland-unsaved-dialog.png");
  });
});
