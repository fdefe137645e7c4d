// Ending the real window while it is on its way out of full screen, under a real window manager
// (openbox: a bare X server has none to make a window full screen): "quit" during the delayed
// hide ends the program with status 0.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { Driver, instanceRunning, waitFor, waitForInstanceGone, exitRecordingWrapper } from "./lib/driver.mjs";
import { Watcher } from "./lib/watcher.mjs";

const run = promisify(execFile);

process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];

// Whether a window manager has announced itself on the root window.
async function windowManagerRuns() {
  const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
  return /window id #/.test(stdout);
}

describe("ending while the window leaves full screen", () => {
  let windowManager;
  let watcher;
  let driver;
  let page;
  let work;
  let exitStatus;

  before(async () => {
    // Closes hide at once: the tray has been explained before.
    const data = join(process.env.XDG_DATA_HOME, "com.parvel.desktop");
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, "settings.json"), JSON.stringify({ tray_explained: true }));
    work = mkdtempSync(join(tmpdir(), "parvel-ending-"));
    // Under AddressSanitizer, the leaks that fontconfig and JavaScriptCore leave at exit are not
    // looked for, while a use after free still ends the program with status 1. (An exitcode=0 in
    // LSAN_OPTIONS would also set the status of every other report to 0.)
    const wrapper = exitRecordingWrapper(
      work, 'export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"');
    exitStatus = wrapper.status;
    windowManager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    await waitFor("openbox to manage the screen", windowManagerRuns);
    // A tray host, so that a close hides the window instead of minimizing it.
    watcher = await Watcher.start();
    driver = await Driver.start();
    page = await driver.session([], { binary: wrapper.binary });
    await page.ready();
    await waitFor("the tray icon to register", () => watcher.registrations().length === 1);
  });

  after(async () => {
    if (await instanceRunning().catch(() => false)) await page?.close();
    await driver?.stop();
    await watcher?.stop();
    if (windowManager && windowManager.exitCode === null) {
      windowManager.kill("SIGTERM");
      await new Promise((resolve) => windowManager.once("exit", resolve));
    }
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test("full screen, Close Window, then quit within a second ends with status 0", async () => {
    const { stdout } = await run("xdotool", ["search", "--name", "^Parvel$"]);
    const ids = stdout.trim().split("\n");
    assert.equal(ids.length, 1, `one window titled Parvel: ${stdout}`);
    await run(process.env.PARVEL_WM_FULLSCREEN, [ids[0]]);
    await waitFor("the window in full screen", async () => (await page.invoke("desktop_state")).ok.fullscreen === true);
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "close_window" }), { ok: true });
    // The window leaves full screen at once and hides 900 ms later; quit comes first.
    await waitFor("full screen left", async () => (await page.invoke("desktop_state")).ok.fullscreen === false);
    const state = await page.invoke("desktop_state");
    assert.equal(state.ok.visible, true, "quit is chosen while the hide still waits");
    // Nothing is unsaved, so the program may end before the page hears back from this call.
    const quitting = page.invoke("test_menu_activate", { id: "quit" }).catch(() => null);
    await waitForInstanceGone();
    await quitting;
    const status = await waitFor("the exit status", () => existsSync(exitStatus) && readFileSync(exitStatus, "utf8"));
    assert.equal(status.trim(), "0");
  });
});
