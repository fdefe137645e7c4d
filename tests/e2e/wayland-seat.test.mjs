// The real window under Wayland with a seat: weston in a window of Xvfb, whose pointer xdotool
// moves. The title bar that GTK draws itself there has a minimize button; a click on it must be
// published as hidden like the Window menu's Minimize, and the tray must bring the window back.
// The clipboard, which needs a seat on Wayland, keeps text past a NUL, and Return in the
// unsaved-changes dialog keeps the work.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, Driver, instanceRunning, waitFor } from "./lib/driver.mjs";
import { colourStats, encodePng } from "./lib/image.mjs";
import { captureWaylandScreen } from "./lib/wayland.mjs";
import { Watcher } from "./lib/watcher.mjs";

const run = promisify(execFile);

process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];
// GTK takes the title bar's buttons from the desktop's settings; minimize is not among the
// defaults. A settings file of this run's own home gives it.
mkdirSync(join(process.env.XDG_CONFIG_HOME, "glib-2.0", "settings"), { recursive: true });
writeFileSync(join(process.env.XDG_CONFIG_HOME, "glib-2.0", "settings", "keyfile"),
  "[org/gnome/desktop/wm/preferences]\nbutton-layout='appmenu:minimize,maximize,close'\n");
process.env.GSETTINGS_BACKEND = "keyfile";

const PAGE = 0x1d2b36; // the status page's title bar
const pageOnScreen = async () => colourStats(await captureWaylandScreen()).count(PAGE) > 10000;
const visible = async (page) => (await page.invoke("desktop_state")).ok.visible;

// The centres of the title bar's buttons, left to right, from the picture: the page's dark band
// starts below the menu bar, which is below the title bar; the buttons are the dark marks at the
// title bar's right end.
function titleButtons(screen) {
  const at = (x, y) => (screen.rgba[(y * screen.width + x) * 4] << 16) | (screen.rgba[(y * screen.width + x) * 4 + 1] << 8) | screen.rgba[(y * screen.width + x) * 4 + 2];
  let top = -1;
  let right = -1;
  for (let y = 0; y < screen.height && top < 0; y++) {
    let count = 0;
    for (let x = 0; x < screen.width; x++) {
      if (at(x, y) === PAGE) {
        count++;
        right = x;
      }
    }
    if (count > 500) top = y;
  }
  assert.ok(top > 0, "the page's band is not on the screen");
  const dark = (x, y) => {
    const o = (y * screen.width + x) * 4;
    return screen.rgba[o] + screen.rgba[o + 1] + screen.rgba[o + 2] < 300;
  };
  // The dark pixels of the title bar (above the menu bar, which is above the band; Adwaita's
  // sizes) near its right end, grouped by column into the buttons' marks; each centre is its
  // pixels' mean.
  const marks = [];
  for (let x = right - 160; x <= right; x++) {
    const ys = [];
    for (let y = Math.max(0, top - 60); y < top - 30; y++) if (dark(x, y)) ys.push(y);
    if (ys.length === 0) continue;
    const last = marks.at(-1);
    if (last && x - last.end <= 3) {
      last.end = x;
      last.ys.push(...ys);
    } else {
      marks.push({ start: x, end: x, ys });
    }
  }
  // The icons are 8 pixels wide; the window's edge makes a thin line.
  const buttons = marks.filter((m) => m.end - m.start >= 4);
  assert.equal(buttons.length, 3, `the title bar's marks: ${JSON.stringify(marks.map((m) => [m.start, m.end]))}`);
  return buttons.map((m) => [Math.round((m.start + m.end) / 2), Math.round(m.ys.reduce((a, b) => a + b, 0) / m.ys.length)]);
}

// weston's output is the only X window, at the top left of the screen. weston reads the pointer
// from the motion events of its window, so the pointer moves there in steps before it clicks.
async function clickAt(x, y) {
  await run("xdotool", ["mousemove", "--sync", "1390", "990"]);
  await sleep(50);
  for (const [dx, dy] of [[-7, -5], [-2, -1], [0, 0]]) {
    await run("xdotool", ["mousemove", "--sync", String(x + dx), String(y + dy)]);
    await sleep(50);
  }
  await run("xdotool", ["click", "1"]);
}

describe("the window under Wayland with a seat", () => {
  let driver;
  let page;
  let watcher;
  let item;

  before(async () => {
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

  test("the title bar's minimize button is published as hidden, and the tray brings the window back", async () => {
    const screen = await captureWaylandScreen();
    writeFileSync(join(ARTIFACTS, "wayland-title-bar.png"), encodePng(screen));
    const [minimize] = titleButtons(screen);
    await clickAt(...minimize);

    await waitFor("visible false", async () => (await visible(page)) === false);
    await waitFor("the window to leave the screen", async () => !(await pageOnScreen()));

    await run("gdbus", ["call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
      "--method", "org.kde.StatusNotifierItem.Activate", "0", "0"]);
    await waitFor("visible true", async () => (await visible(page)) === true);
    await waitFor("the window on the screen", pageOnScreen);
  });

  test("Return in the unsaved-changes dialog stays: the program runs on and the work is kept", async () => {
    // The pixels that differ between two screens, below weston's panel (its clock moves on),
    // inside `box` when one is given; and the box around them.
    const changes = (a, b, box = { x0: 0, y0: 40, x1: a.width - 1, y1: a.height - 1 }) => {
      const found = { count: 0, x0: Infinity, y0: Infinity, x1: -1, y1: -1 };
      for (let y = box.y0; y <= box.y1; y++) {
        for (let x = box.x0; x <= box.x1; x++) {
          const i = (y * a.width + x) * 4;
          if (a.rgba.readUInt32BE(i) === b.rgba.readUInt32BE(i)) continue;
          found.count++;
          Object.assign(found, { x0: Math.min(found.x0, x), y0: Math.min(found.y0, y), x1: Math.max(found.x1, x), y1: Math.max(found.y1, y) });
        }
      }
      return found;
    };
    const before = await captureWaylandScreen();
    assert.deepEqual(await page.invoke("set_unsaved", { on: true }), { ok: null });
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "quit" }), { ok: true });
    let dialog;
    await waitFor("the dialog on the screen", async () => {
      const screen = await captureWaylandScreen();
      dialog = changes(before, screen);
      if (dialog.count > 20000) writeFileSync(join(ARTIFACTS, "wayland-unsaved-dialog-seat.png"), encodePng(screen));
      return dialog.count > 20000;
    });
    // weston takes keys while its X window has the focus.
    const { stdout } = await run("xwininfo", ["-root", "-children"]);
    const output = /^\s*(0x[0-9a-f]+) "Weston Compositor/m.exec(stdout)?.[1];
    assert.ok(output, "no window of weston on the X screen");
    await run("xdotool", ["windowfocus", "--sync", output]);
    await run("xdotool", ["key", "Return"]);
    // Where the dialog was, the page shows again (the window's own title bar may change shade).
    const area = (dialog.x1 - dialog.x0 + 1) * (dialog.y1 - dialog.y0 + 1);
    await waitFor("the dialog to close", async () =>
      !(await instanceRunning()) || changes(before, await captureWaylandScreen(), dialog).count < area / 20);
    await sleep(500);
    assert.equal(await instanceRunning(), true, "Return discarded the work and quit");
    assert.deepEqual(await page.invoke("test_unsaved"), { ok: true });
    assert.deepEqual(await page.invoke("set_unsaved", { on: false }), { ok: null });
  });

  test("the clipboard gives back text with a NUL in it whole", async () => {
    // Wayland lets a client take the clipboard with the serial of an input event of its own.
    const [, , close] = titleButtons(await captureWaylandScreen());
    await clickAt(close[0] - 200, close[1] + 300);
    for (const text of ["a\u0000b", "ё\u0000 — \u0000\u0000end"]) {
      assert.deepEqual(await page.invoke("clipboard_write", { text }), { ok: null });
      assert.deepEqual(await page.invoke("clipboard_read"), { ok: text }, JSON.stringify(text));
    }
  });
});
