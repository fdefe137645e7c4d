// The tray icon as a tray host sees it on the session bus: the StatusNotifierItem registered
// with a test watcher, its properties, Activate, the dbusmenu menu, the unread badge on the
// icon and on the dock's launcher entry, and a start without any watcher.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { Driver, waitFor, waitForInstanceGone } from "./lib/driver.mjs";
import { Watcher } from "./lib/watcher.mjs";

const run = promisify(execFile);
const SNI = "org.kde.StatusNotifierItem";
const MENU = "com.canonical.dbusmenu";

const gdbus = async (...args) => (await run("gdbus", ["call", "--session", ...args])).stdout.trim();

const property = (dest, path, iface, name) =>
  gdbus("--dest", dest, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get", iface, name);

// "(<[(32, 32, [byte 0xff, 0x0b, …])]>,)" as { width, height, bytes }.
async function iconPixmap(dest) {
  const text = await property(dest, "/StatusNotifierItem", SNI, "IconPixmap");
  const match = /\[\((\d+), (\d+), \[byte ([^\]]*)\]\)\]/.exec(text);
  assert.ok(match, `no pixmap in ${text.slice(0, 200)}`);
  return {
    width: Number(match[1]),
    height: Number(match[2]),
    bytes: match[3].split(", ").map((b) => Number(b)),
  };
}

// The top level of the menu: [{ number, label, type, toggleType, toggleState }].
async function menuItems(dest) {
  const text = await gdbus("--dest", dest, "--object-path", "/MenuBar", "--method", `${MENU}.GetLayout`, "0", "1", "[]");
  return [...text.matchAll(/<\((\d+), \{([^{}]*)\}, @av \[\]\)>/g)].map(([, number, props]) => ({
    number: Number(number),
    label: /'label': <'([^']*)'>/.exec(props)?.[1],
    type: /'type': <'([^']*)'>/.exec(props)?.[1],
    toggleType: /'toggle-type': <'([^']*)'>/.exec(props)?.[1],
    toggleState: /'toggle-state': <(-?\d+)>/.exec(props)?.[1],
  }));
}

const click = (dest, number) =>
  gdbus("--dest", dest, "--object-path", "/MenuBar", "--method", `${MENU}.Event`, String(number), "clicked", "<0>", "0");

const state = async (page) => (await page.invoke("desktop_state")).ok;

// ARGB of pixel (x, y) of a 32×32 pixmap.
const argb = (pixmap, x, y) => pixmap.bytes.slice((y * 32 + x) * 4, (y * 32 + x) * 4 + 4);

describe("the tray icon", () => {
  let driver;
  let watcher;
  before(async () => (driver = await Driver.start()));
  after(async () => {
    await watcher?.stop();
    await driver?.stop();
  });

  test("without a watcher the app starts, and registers once one appears", async () => {
    const page = await driver.session();
    try {
      await page.ready();
      assert.equal((await state(page)).visible, true);
      watcher = await Watcher.start();
      await waitFor("the item to register", () => watcher.registrations().length === 1);
      assert.match(watcher.registrations()[0].registered, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    } finally {
      await page.close();
    }
  });

  test("registers, shows the window on Activate, serves its menu and shows the badge", async () => {
    const before = watcher.registrations().length;
    const page = await driver.session(["--hidden"]);
    let quit = false;
    try {
      await page.ready();
      await waitFor("the item to register", () => watcher.registrations().length === before + 1);
      const { registered: item, sender } = watcher.registrations().at(-1);

      assert.equal(await property(item, "/StatusNotifierItem", SNI, "ToolTip"), "(<('', @a(iiay) [], 'Parvel', '')>,)");
      assert.equal(await property(item, "/StatusNotifierItem", SNI, "Id"), "(<'main'>,)");
      assert.equal(await property(item, "/StatusNotifierItem", SNI, "ItemIsMenu"), "(<false>,)");
      const plain = await iconPixmap(item);
      assert.equal(plain.width, 32);
      assert.equal(plain.height, 32);
      assert.equal(plain.bytes.length, 32 * 32 * 4);
      assert.deepEqual(argb(plain, 0, 0), [0, 0, 0, 0], "a clear corner");
      assert.deepEqual(argb(plain, 4, 16), [0xff, 0x0b, 0x68, 0x74], "the teal mark");

      // Activate is the left click: the hidden window shows.
      assert.equal((await state(page)).visible, false);
      await gdbus("--dest", item, "--object-path", "/StatusNotifierItem", "--method", `${SNI}.Activate`, "0", "0");
      await waitFor("the window to show", async () => (await state(page)).visible === true);

      // The menu: Open, Do Not Disturb (a check item), Quit Parvel.
      const items = await menuItems(item);
      assert.deepEqual(items.map((i) => i.label ?? i.type), ["Open", "separator", "Do Not Disturb", "separator", "Quit Parvel"]);
      const quiet = items[2];
      assert.equal(quiet.toggleType, "checkmark");
      assert.equal(quiet.toggleState, "0");
      assert.equal((await state(page)).doNotDisturb, false);
      await click(item, quiet.number);
      await waitFor("do-not-disturb on", async () => (await state(page)).doNotDisturb === true);
      await waitFor("the check mark", async () => (await menuItems(item))[2].toggleState === "1");
      const log = await page.execute("return document.getElementById('events').textContent");
      assert.match(log, /doNotDisturb: true/);
      await click(item, quiet.number);
      await waitFor("do-not-disturb off", async () => (await menuItems(item))[2].toggleState === "0");
      assert.equal((await state(page)).doNotDisturb, false);

      // The badge: the dot on the icon, the count on the launcher entry.
      const monitor = spawn("gdbus", ["monitor", "--session", "--dest", sender, "--object-path", "/com/parvel/desktop/LauncherEntry"]);
      let monitored = "";
      monitor.stdout.on("data", (chunk) => (monitored += chunk));
      try {
        await waitFor("the monitor", () => monitored.includes("Monitoring signals"));
        assert.deepEqual(await page.invoke("set_badge", { count: 5 }), { ok: null });
        await waitFor("the dot", async () => argb(await iconPixmap(item), 24, 7).join() === [0xff, 0xb4, 0x23, 0x3c].join());
        const dotted = await iconPixmap(item);
        let changed = 0;
        for (let y = 0; y < 32; y++) {
          for (let x = 0; x < 32; x++) {
            if (argb(dotted, x, y).join() !== argb(plain, x, y).join()) {
              changed++;
              assert.ok(x >= 16 && y < 16, `pixel ${x},${y} changed outside the top-right quadrant`);
            }
          }
        }
        assert.ok(changed >= 20, `only ${changed} pixels changed`);
        await waitFor("the launcher entry", () => /LauncherEntry\.Update \('application:\/\/com\.parvel\.desktop\.desktop', \{'count': <int64 5>, 'count-visible': <true>\}\)/.test(monitored));
        assert.deepEqual(await page.invoke("set_badge", { count: 0 }), { ok: null });
        await waitFor("the plain mark", async () => (await iconPixmap(item)).bytes.join() === plain.bytes.join());
        await waitFor("the cleared entry", () => /'count': <int64 0>, 'count-visible': <false>/.test(monitored));
      } finally {
        monitor.kill();
      }

      // "Quit Parvel" quits: nothing is unsaved.
      quit = true;
      await click(item, items[4].number);
      await waitForInstanceGone();
    } finally {
      if (!quit) {
        await page.close();
      } else {
        await page.close().catch(() => {});
      }
    }
  });
});
