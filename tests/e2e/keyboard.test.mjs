// The keyboard and the clipboard in the real window under Xvfb: menu accelerators whatever
// layout group is active, Return in the unsaved-changes dialog, and clipboard text with a NUL.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { Driver, instanceRunning, waitFor, exitRecordingWrapper } from "./lib/driver.mjs";
import { pressKeys, settledWindow, shownWindow } from "./lib/x11.mjs";

const run = promisify(execFile);

process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];

// X key codes of the keys by their place (evdev: the keys right of M, right of 0, and so on).
const KEY = { comma: 59, equal: 21, minus: 20, zero: 19, r: 27 };

describe("the keyboard and the clipboard", () => {
  let driver;
  let page;
  let work;
  let exitStatus;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "parvel-keyboard-"));
    const wrapper = exitRecordingWrapper(work);
    exitStatus = wrapper.status;
    driver = await Driver.start();
    page = await driver.session([], { binary: wrapper.binary });
    await page.ready();
  });

  after(async () => {
    await run("setxkbmap", ["-layout", "us"]).catch(() => {});
    if (await instanceRunning().catch(() => false)) await page?.close();
    await driver?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  // The desktop events the page receives from now on, read with seenEvents(); one listener.
  const recordEvents = () =>
    page.executeAsync(`
      window.desktopSeen = [];
      if (window.desktopListening) return;
      window.desktopListening = true;
      const { listen } = await import("/desktop/runtime.js");
      await listen("desktop", (e) => window.desktopSeen.push([e.payload.kind, e.payload.value]));`);
  const seenEvents = () => page.execute("return window.desktopSeen");

  test("menu accelerators act with a Russian layout active, and typing still types", async () => {
    await run("setxkbmap", ["-layout", "ru,us"]); // the Russian group first: the active one
    const main = await shownWindow("Parvel");
    assert.ok(main, "no window titled Parvel on the screen");
    await page.execute(`
      const input = document.createElement("input");
      input.id = "typing-probe";
      document.body.prepend(input);
      input.focus();`);
    // The comma key types the Russian letter there: only Ctrl reads it as ",".
    await pressKeys(main.id, String(KEY.comma));
    await waitFor("the letter to be typed", () => page.execute(`return document.getElementById("typing-probe").value === "б"`));

    const cases = [
      [`ctrl+${KEY.comma}`, ["settings", null]],
      [`ctrl+${KEY.equal}`, ["zoom", 1.1]],
      [`ctrl+${KEY.minus}`, ["zoom", 1]],
      [`ctrl+${KEY.equal}`, ["zoom", 1.1]],
      [`ctrl+${KEY.zero}`, ["zoom", 1]],
    ];
    for (const [keys, event] of cases) {
      await recordEvents();
      await pressKeys(main.id, keys);
      await waitFor(`${keys} to send ${JSON.stringify(event)}`, async () => (await seenEvents()).length > 0, 5000);
      await sleep(200);
      assert.deepEqual(await seenEvents(), [event], keys);
    }
    // Reload, a letter: the page loads anew.
    await page.execute("window.beforeReload = true");
    await pressKeys(main.id, `ctrl+${KEY.r}`);
    await waitFor("the page to reload", async () => (await page.execute("return window.beforeReload === undefined")) && (await page.execute("return document.documentElement.dataset.ready === 'true'")));
    await run("setxkbmap", ["-layout", "us"]);
  });

  test("the clipboard gives back text with a NUL in it whole", async () => {
    for (const text of ["a\u0000b", "\u0000", "ё\u0000 — \u0000\u0000end", ""]) {
      assert.deepEqual(await page.invoke("clipboard_write", { text }), { ok: null });
      assert.deepEqual(await page.invoke("clipboard_read"), { ok: text }, JSON.stringify(text));
    }
  });

  test("Return in the unsaved-changes dialog stays: the program runs on and the work is kept", async () => {
    assert.deepEqual(await page.invoke("set_unsaved", { on: true }), { ok: null });
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "quit" }), { ok: true });
    const dialog = await settledWindow("You have unsaved changes", "the unsaved-changes dialog");
    await pressKeys(dialog.id, "Return");
    await waitFor("the dialog to close", async () => (await shownWindow("You have unsaved changes")) === null);
    await sleep(500);
    assert.equal(await instanceRunning(), true, "Return discarded the work and quit");
    assert.equal(existsSync(exitStatus), false);
    assert.deepEqual(await page.invoke("test_unsaved"), { ok: true });
    assert.ok(await shownWindow("Parvel"));
  });
});
