// The window's lifecycle in the real window: the menu bar as GTK shows it, in both languages;
// closing to the tray with its one-time explanation; bringing the window back; quitting with
// unsaved work, through the real menu item and the real dialog.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, Driver, captureScreen, instanceRunning, waitFor, waitForInstanceGone, exitRecordingWrapper } from "./lib/driver.mjs";
import { colourStats, crop, encodePng } from "./lib/image.mjs";
import { Watcher } from "./lib/watcher.mjs";
import { settledWindow, shownWindow, viewable } from "./lib/x11.mjs";

const run = promisify(execFile);

// An English system, whatever the machine running the tests uses; the driver passes this
// environment on to the application.
process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];

const settingsFile = join(process.env.XDG_DATA_HOME, "com.parvel.desktop", "settings.json");

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW): there is
// no window manager under the bare X server, and `xdotool windowclose` destroys the window.
const closeAsWindowManager = (id) => run(process.env.PARVEL_WM_CLOSE, [id]);

// A real click through the X server's test extension.
const click = (x, y) => run("xdotool", ["mousemove", "--sync", String(x), String(y), "click", "1"]);

// A message dialog's buttons share its bottom row equally, in the order added: the cancel
// button first, then the accept button. Answers the centre of button `index` of `count`.
function buttonCentre(dialog, index, count) {
  return [Math.round(dialog.x + (dialog.width * (2 * index + 1)) / (2 * count)), dialog.y + dialog.height - 22];
}

async function screenshot(name, region) {
  const screen = await captureScreen();
  writeFileSync(join(ARTIFACTS, name), encodePng(region ? crop(screen, region) : screen));
  return screen;
}

// The menu bar as { label: [...] }, each item "label" or "label accelerator", "-" a separator.
function outline(items) {
  return items.map((item) => {
    if (item.kind === "separator") return "-";
    const text = item.accelerator ? `${item.label} ${item.accelerator}` : item.label;
    return item.items ? { [text]: outline(item.items) } : text;
  });
}

function everyItem(items) {
  return items.flatMap((item) => (item.kind === "separator" ? [] : [item, ...everyItem(item.items ?? [])]));
}

const english = [
  { File: ["Settings… Ctrl+,", "-", "Close Window", "-", "Quit Parvel"] },
  { Edit: ["Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"] },
  { View: ["Reload Ctrl+R", "-", "Zoom In Ctrl+=", "Zoom Out Ctrl+-", "Actual Size Ctrl+0", "-", "Developer Tools F12"] },
  { Window: ["Minimize", "Maximize"] },
];
const russian = [
  { Файл: ["Настройки… Ctrl+,", "-", "Закрыть окно", "-", "Выйти из Parvel"] },
  { Правка: ["Отменить", "Повторить", "-", "Вырезать", "Копировать", "Вставить", "Выделить всё"] },
  { Вид: ["Перезагрузить Ctrl+R", "-", "Крупнее Ctrl+=", "Мельче Ctrl+-", "Обычный размер Ctrl+0", "-", "Инструменты разработчика F12"] },
  { Окно: ["Свернуть", "Развернуть"] },
];

// Brings the hidden window back the way a tray host does on a left click: Activate on the icon.
async function bringBack(page, item) {
  await run("gdbus", ["call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
    "--method", "org.kde.StatusNotifierItem.Activate", "0", "0"]);
  await waitFor("the window to show again", async () => (await page.invoke("desktop_state")).ok.visible === true);
  return waitFor("the window on the screen", () => shownWindow("Parvel"));
}

describe("the window's lifecycle", () => {
  let driver;
  let page;
  let work;
  let exitStatus;
  let watcher;
  let item;

  before(async () => {
    // The driver starts a wrapper that records the application's exit status.
    work = mkdtempSync(join(tmpdir(), "parvel-lifecycle-"));
    const wrapper = exitRecordingWrapper(work);
    exitStatus = wrapper.status;
    // A tray host is present, so closing hides the window to the tray.
    watcher = await Watcher.start();
    driver = await Driver.start();
    page = await driver.session([], { binary: wrapper.binary });
    await page.ready();
    await waitFor("the tray icon to register", () => watcher.registrations().length === 1);
    item = watcher.registrations()[0].registered;
  });

  after(async () => {
    if (await instanceRunning().catch(() => false)) await page?.close();
    await driver?.stop();
    await watcher?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("the menu bar shows the menus, their accelerators and literal labels as GTK draws them", async () => {
    const { ok: bar } = await page.invoke("test_menu_bar");
    assert.deepEqual(outline(bar), english);
    for (const item of everyItem(bar)) {
      assert.equal(item.enabled, true, item.label);
      assert.equal(item.mnemonic, false, item.label);
    }
    const ids = everyItem(bar).filter((item) => item.id).map((item) => item.id);
    assert.deepEqual(ids, ["settings", "quit", "reload", "zoom-in", "zoom-out", "zoom-reset", "inspector"]);
    const standard = everyItem(bar).filter((item) => item.standard).map((item) => item.standard);
    assert.deepEqual(standard, ["close_window", "undo", "redo", "cut", "copy", "paste", "select_all", "minimize", "maximize"]);

    // The bar sits above the web view, inside the window's 1280 by 820.
    const [width, height] = await page.execute("return [window.innerWidth, window.innerHeight]");
    assert.equal(width, 1280);
    assert.ok(height < 820 && height > 760, `the web view is ${height} high`);
    const main = await shownWindow("Parvel");
    assert.ok(main, "no window titled Parvel on the screen");
    let screen;
    await waitFor("the page to reach the screen", async () => {
      screen = await captureScreen();
      return colourStats(screen).count(0x1d2b36) > 10000; // the status page's title bar
    });
    writeFileSync(join(ARTIFACTS, "main-window-menu.png"), encodePng(crop(screen, main)));
    const barRegion = { x: main.x, y: main.y, width: 400, height: 820 - height };
    assert.ok(colourStats(screen, barRegion).distinct > 4, "the menu bar's labels are not painted");
  });

  test("keys: the menu's accelerators act, the edit keys reach the page", async () => {
    await page.execute(`
      const input = document.createElement("input");
      input.id = "keys-probe";
      input.value = "some text";
      document.body.prepend(input);
      input.focus();
      window.keysSeen = [];
      document.addEventListener("keydown", (e) => window.keysSeen.push((e.ctrlKey ? "ctrl+" : "") + e.key.toLowerCase()));`);
    const main = await shownWindow("Parvel");
    await run("xdotool", ["windowfocus", "--sync", main.id]);
    assert.deepEqual(await page.invoke("zoom", { step: 1 }), { ok: null });
    assert.notEqual((await page.invoke("desktop_state")).ok.zoom, 1);
    await run("xdotool", ["key", "ctrl+a"]);
    await waitFor("the page to see Ctrl+A", () => page.execute("return window.keysSeen.includes('ctrl+a')"));
    const selected = await page.execute(`const i = document.getElementById("keys-probe"); return [i.selectionStart, i.selectionEnd]`);
    assert.deepEqual(selected, [0, 9], "Ctrl+A did not select the field's text");
    await run("xdotool", ["key", "ctrl+0"]);
    await waitFor("Actual Size to reset the zoom", async () => (await page.invoke("desktop_state")).ok.zoom === 1);
    assert.equal(await page.execute("return window.keysSeen.includes('ctrl+0')"), false, "the accelerator's key also reached the page");
    await page.execute(`document.getElementById("keys-probe").remove()`);
  });

  test("set_language rebuilds the menu bar whole in Russian, and in English again", async () => {
    assert.deepEqual(await page.invoke("set_language", { language: "ru" }), { ok: null });
    try {
      assert.deepEqual(outline((await page.invoke("test_menu_bar")).ok), russian);
    } finally {
      // The later tests look for the English dialogs.
      assert.deepEqual(await page.invoke("set_language", { language: "en" }), { ok: null });
    }
    assert.deepEqual(outline((await page.invoke("test_menu_bar")).ok), english);
    // The rebuilt items still act: Actual Size after a zoom step.
    assert.deepEqual(await page.invoke("zoom", { step: 1 }), { ok: null });
    assert.notEqual((await page.invoke("desktop_state")).ok.zoom, 1);
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "zoom-reset" }), { ok: true });
    await waitFor("the zoom to reset", async () => (await page.invoke("desktop_state")).ok.zoom === 1);
  });

  test("the first close explains the tray, then hides the window; later closes hide at once", async () => {
    const main = await shownWindow("Parvel");
    await closeAsWindowManager(main.id);
    const dialog = await settledWindow("Parvel stays connected", "the explanation dialog");
    // Marked as explained before the dialog opened; the window stays up while it is open.
    assert.equal(JSON.parse(readFileSync(settingsFile, "utf8")).tray_explained, true);
    assert.equal((await page.invoke("desktop_state")).ok.visible, true);
    assert.ok(await viewable(main.id));
    // GTK 3.24 leaves a dialog with a parent window unpainted under an X server without a window
    // manager (a plain GTK program shows the same), so the picture shows where it is, not its
    // text; the clicks below still reach its button.
    await sleep(300);
    await screenshot("explanation-dialog.png");

    await click(...buttonCentre(dialog, 0, 1));
    await waitFor("the window to hide", async () => (await page.invoke("desktop_state")).ok.visible === false);
    assert.equal(await viewable(main.id), false);
    assert.equal(await shownWindow("Parvel stays connected"), null);

    const again = await bringBack(page, item);
    await closeAsWindowManager(again.id);
    await waitFor("the window to hide", async () => (await page.invoke("desktop_state")).ok.visible === false);
    await sleep(300);
    assert.equal(await shownWindow("Parvel stays connected"), null, "a second explanation");
  });

  test("Close Window in the File menu hides the window like the title bar's close", async () => {
    await bringBack(page, item);
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "close_window" }), { ok: true });
    await waitFor("the window to hide", async () => (await page.invoke("desktop_state")).ok.visible === false);
    assert.equal(await shownWindow("Parvel"), null);
    await bringBack(page, item);
  });

  test("quit with unsaved work asks; Stay keeps the program, Don’t Save ends it with status 0 and the geometry saved", async () => {
    assert.deepEqual(await page.invoke("set_unsaved", { on: true }), { ok: null });
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "quit" }), { ok: true });
    let dialog = await settledWindow("You have unsaved changes", "the unsaved-changes dialog");
    await sleep(300);
    await screenshot("unsaved-dialog.png");
    await click(...buttonCentre(dialog, 0, 2)); // Stay
    await waitFor("the dialog to close", async () => (await shownWindow("You have unsaved changes")) === null);
    await sleep(500);
    assert.equal(await instanceRunning(), true);
    assert.equal(existsSync(exitStatus), false);
    assert.deepEqual(await page.invoke("test_unsaved"), { ok: true });

    // Moved since it was last hidden: quitting records where it is now.
    const main = await shownWindow("Parvel");
    await run("xdotool", ["windowmove", "--sync", main.id, "30", "40"]);
    await waitFor("the window to move", async () => (await shownWindow("Parvel"))?.x === 30);

    assert.deepEqual(await page.invoke("test_menu_activate", { id: "quit" }), { ok: true });
    dialog = await settledWindow("You have unsaved changes", "the unsaved-changes dialog");
    await click(...buttonCentre(dialog, 1, 2)); // Don’t Save
    await waitForInstanceGone();
    const status = await waitFor("the exit status", () => existsSync(exitStatus) && readFileSync(exitStatus, "utf8"));
    assert.equal(status.trim(), "0");
    const geometry = JSON.parse(readFileSync(join(process.env.XDG_DATA_HOME, "com.parvel.desktop", ".window-state.json"), "utf8"));
    assert.deepEqual(geometry, { x: 30, y: 40, width: 1280, height: 820, maximized: false, fullscreen: false });
  });
});
