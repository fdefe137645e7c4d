// The web view in the real window: a content process that ends is replaced, media plays without
// a click, clicks that ask for a new window stay in the app, and the page's own keys and
// controls.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, Driver, PARVEL, captureScreen, waitFor } from "./lib/driver.mjs";
import { colourStats, crop, encodePng } from "./lib/image.mjs";

const run = promisify(execFile);

// An English system, whatever the machine running the tests uses; the driver passes this
// environment on to the application.
process.env.LANG = "en_US.UTF-8";
for (const name of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) delete process.env[name];

// The application's process: the owner of its single-instance name on this test's own bus.
async function appPid() {
  const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.parvel.desktop"]);
  return Number(/uint32 (\d+)/.exec(stdout)[1]);
}

// The web content processes the application started (other programs' ones are left alone).
function webProcesses(parent) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    const m = /^\d+ \((.*)\) \S (\d+)/.exec(stat);
    if (m && m[1].startsWith("WebKitWebProces") && Number(m[2]) === parent) found.push(Number(name));
  }
  return found;
}

async function killWebProcesses(parent) {
  const pids = await waitFor("a web process", () => {
    const now = webProcesses(parent);
    return now.length ? now : null;
  });
  for (const pid of pids) process.kill(pid, "SIGKILL");
  return pids;
}

// parvel started without a driver: ending its content process would end a WebDriver session
// too. It reports each command the page calls on standard error, which is kept here.
class Started {
  constructor(args = []) {
    this.stderr = "";
    // Under AddressSanitizer, leaks that fontconfig and JavaScriptCore leave at exit are still
    // reported, but do not replace the status the application exits with.
    const lsan = [process.env.LSAN_OPTIONS, "exitcode=0"].filter(Boolean).join(":");
    const env = { ...process.env, PARVEL_TRACE_COMMANDS: "1", LSAN_OPTIONS: lsan };
    this.child = spawn(PARVEL, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.ended = new Promise((resolve) => this.child.once("exit", (code, signal) => resolve(code ?? signal)));
  }

  count(line) {
    return this.stderr.split("\n").filter((l) => l === line).length;
  }

  // Waits until `line` has been written `times` times in all.
  seen(line, times, timeout = 20000) {
    return waitFor(`${times} × "${line}" on standard error`, () => this.count(line) >= times, timeout);
  }

  async stop() {
    this.child.kill("SIGTERM");
    return this.ended;
  }
}

const ENDED = "The page stopped working: its web process ended.";
const STATE = "command desktop_state";

const listText = (page, id) => page.execute(`return [...document.querySelectorAll("#${id} li:not(.muted)")].map((li) => li.textContent)`);

// The main window, centered on the 1400x1000 screen at its configured size.
const WINDOW = { x: 60, y: 90, width: 1280, height: 820 };

// The number of pixels in the status page's title-bar colour.
async function titleBarPixels() {
  const screen = await captureScreen();
  return { screen, count: colourStats(screen).count(0x1d2b36) };
}

describe("a web process that ends", () => {
  let app;

  before(async () => {
    app = new Started();
    await app.seen(STATE, 1);
  });

  after(async () => {
    assert.equal(await app?.stop(), 0);
  });

  test("is replaced and the page answers again; the third end in a minute gives up", async () => {
    const parvel = await appPid();
    const first = await killWebProcesses(parvel);
    await app.seen(ENDED, 1);
    // The page loaded again in a new process and asked for the desktop state afresh.
    await app.seen(STATE, 2);
    assert.ok(webProcesses(parvel).every((pid) => !first.includes(pid)), "the killed process is still there");

    await killWebProcesses(parvel);
    await app.seen(ENDED, 2);
    await app.seen(STATE, 3);
    await waitFor("the page to paint again", async () => (await titleBarPixels()).count > 10000);
    await killWebProcesses(parvel);
    await app.seen(ENDED, 3);
    // The window shows the plain message: a few lines of text on the view's background, none of
    // the status page.
    let last;
    await waitFor("the message instead of the page", async () => {
      const now = await titleBarPixels();
      last = now.screen;
      const inside = colourStats(now.screen, WINDOW);
      return now.count === 0 && inside.dominantShare > 0.9 && inside.distinct > 10;
    }).finally(() => last && writeFileSync(join(ARTIFACTS, "web-process-gave-up.png"), encodePng(crop(last, WINDOW))));
    // Nothing loads the page again by itself.
    await sleep(2000);
    assert.equal(app.count(STATE), 3);
    assert.equal(app.count(ENDED), 3);
    // The menu's Reload asks for the web client again.
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Parvel$"]);
    await run("xdotool", ["windowfocus", "--sync", stdout.split("\n")[0]]);
    await run("xdotool", ["key", "ctrl+r"]);
    await app.seen(STATE, 4);
    assert.match(app.stderr, /^The page stopped working: its web process ended\.$/m);
  });
});

describe("the web view's page", () => {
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

  test("plays audible media without a user gesture", async () => {
    // A tenth of a second of a 440 Hz tone as 16-bit mono WAV, from a blob: URL (the policy's
    // media-src allows blob: and data:). No click has reached this page.
    const answer = await page.executeAsync(`
      const rate = 8000, samples = 800;
      const bytes = new DataView(new ArrayBuffer(44 + samples * 2));
      const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
      text(0, "RIFF"); bytes.setUint32(4, 36 + samples * 2, true); text(8, "WAVEfmt ");
      bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
      bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 2, true);
      bytes.setUint16(32, 2, true); bytes.setUint16(34, 16, true);
      text(36, "data"); bytes.setUint32(40, samples * 2, true);
      for (let i = 0; i < samples; i++) bytes.setInt16(44 + i * 2, Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), true);
      const audio = new Audio(URL.createObjectURL(new Blob([bytes.buffer], { type: "audio/wav" })));
      try {
        await audio.play();
        return "played";
      } catch (error) {
        return error.name;
      }`);
    assert.equal(answer, "played");
  });

  test("a middle, Ctrl or Shift click on an in-app link lands on the opened queue, the page stays", async () => {
    // A link over the whole view, so a click anywhere in the window hits it.
    await page.execute(`
      const a = document.createElement("a");
      a.href = "/deals/8";
      a.id = "e2e-deal";
      a.textContent = "deal";
      a.style.cssText = "position: fixed; inset: 0; z-index: 100000; background: #fff";
      document.body.append(a);`);
    const start = await page.execute("return location.href");
    // Once only, and away from the screen's centre where the pointer starts: a synced move to where
    // the pointer already is waits for a motion that never comes.
    await run("xdotool", ["mousemove", "--sync", "720", "520"]);
    const clicks = [
      ["middle button", ["click", "2"]],
      ["Ctrl", ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]],
      ["Shift", ["keydown", "shift", "click", "1", "keyup", "shift"]],
    ];
    for (const [what, args] of clicks) {
      const before = (await listText(page, "opened")).length;
      await run("xdotool", args);
      await waitFor(`the path of the ${what} click on the page`, async () => (await listText(page, "opened")).length === before + 1);
      assert.deepEqual((await listText(page, "opened")).slice(before), ["/deals/8"], what);
      assert.equal(await page.execute("return location.href"), start, what);
      assert.equal(await page.execute("return document.documentElement.dataset.ready"), "true", what);
    }
    const handles = await driver.request("GET", `/session/${page.id}/window/handles`);
    assert.equal(handles.length, 1);
    await page.execute(`document.getElementById("e2e-deal").remove()`);
  });

  // The mapped windows other than those given, by id.
  async function newWindow(known, what) {
    return waitFor(what, async () => {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", ""]).catch(() => ({ stdout: "" }));
      return stdout.split("\n").filter(Boolean).find((id) => !known.includes(id));
    }, 15000);
  }
  const visible = async () =>
    (await run("xdotool", ["search", "--onlyvisible", "--name", ""]).catch(() => ({ stdout: "" }))).stdout.split("\n").filter(Boolean);
  // xprop writes the bytes of a non-ASCII title as octal escapes.
  const titleOf = async (id) => {
    const quoted = /= "(.*)"$/m.exec((await run("xprop", ["-id", id, "_NET_WM_NAME"])).stdout)?.[1] ?? "";
    const bytes = [];
    for (let i = 0; i < quoted.length; i++) {
      if (quoted[i] === "\\" && /^[0-7]{3}$/.test(quoted.slice(i + 1, i + 4))) {
        bytes.push(parseInt(quoted.slice(i + 1, i + 4), 8));
        i += 3;
      } else if (quoted[i] === "\\") {
        bytes.push(quoted.charCodeAt(++i));
      } else {
        bytes.push(quoted.charCodeAt(i));
      }
    }
    return Buffer.from(bytes).toString("utf8");
  };
  const gone = (id) => waitFor("the dialog to close", async () => !(await visible()).includes(id), 15000);

  test("the save dialog and the page's dialogs carry the product's titles in the language in effect", async () => {
    const known = await visible();
    const languages = [
      ["en", "Save File", "Parvel says"],
      ["ru", "Сохранение файла", "Сообщение Parvel"],
    ];
    for (const [language, saveTitle, pageTitle] of languages) {
      assert.deepEqual(await page.invoke("set_language", { language }), { ok: null });
      // The status page's save control opens the save dialog; Escape cancels it.
      const element = await driver.request("POST", `/session/${page.id}/element`, { using: "css selector", value: "#save" });
      await driver.request("POST", `/session/${page.id}/element/${Object.values(element)[0]}/click`, {});
      const save = await newWindow(known, "the save dialog");
      assert.equal(await titleOf(save), saveTitle, language);
      await run("xdotool", ["windowfocus", "--sync", save]);
      await run("xdotool", ["key", "Escape"]);
      await gone(save);
      await waitFor("the save to be cancelled", async () => (await page.execute(`return document.getElementById("save-result").textContent`)) === "cancelled");

      // The page waits in each dialog, so it is opened from a timer and answered by keys.
      const dialogs = [
        ["alert", `alert("Done")`, ["Return"], null],
        ["confirm accepted", `confirm("Delete the draft?")`, ["Return"], true],
        ["confirm refused", `confirm("Delete the draft?")`, ["Escape"], false],
        ["prompt answered", `prompt("Name?", "")`, [{ type: "Anna" }, "Return"], "Anna"],
        ["prompt cancelled", `prompt("Name?", "x")`, ["Escape"], null],
      ];
      for (const [what, call, keys, answer] of dialogs) {
        await page.execute(`window.e2eAnswer = "none"; setTimeout(() => { window.e2eAnswer = ${call} ?? null; }, 0)`);
        const dialog = await newWindow(known, `the ${what} dialog`);
        assert.equal(await titleOf(dialog), pageTitle, `${what}, ${language}`);
        await run("xdotool", ["windowfocus", "--sync", dialog]);
        for (const key of keys) {
          if (key.type) await run("xdotool", ["type", "--delay", "5", key.type]);
          else await run("xdotool", ["key", key]);
        }
        await gone(dialog);
        assert.equal(await page.execute("return window.e2eAnswer"), answer, `${what}, ${language}`);
      }
    }
    assert.deepEqual(await page.invoke("set_language", { language: "en" }), { ok: null });
  });

  test("Ctrl with plus, underscore or the keypad's plus and minus zooms the page, each key one step", async () => {
    const zoom = async () => (await page.invoke("desktop_state")).ok.zoom;
    const main = (await run("xdotool", ["search", "--onlyvisible", "--name", "^Parvel$"])).stdout.split("\n")[0];
    await run("xdotool", ["windowfocus", "--sync", main]);
    const press = async (key) => {
      const before = await zoom();
      await run("xdotool", ["key", key]);
      return waitFor(`${key} to zoom`, async () => {
        const now = await zoom();
        return now !== before ? now : null;
      }, 5000);
    };
    // Where one step in each direction from actual size leads, as the zoom command goes.
    await page.invoke("zoom", { step: 0 });
    assert.deepEqual(await page.invoke("zoom", { step: 1 }), { ok: null });
    const larger = await zoom();
    await page.invoke("zoom", { step: 0 });
    await page.invoke("zoom", { step: -1 });
    const smaller = await zoom();
    assert.ok(smaller < 1 && larger > 1);
    const keys = [
      ["ctrl+plus", larger],
      ["ctrl+underscore", smaller],
      ["ctrl+KP_Add", larger],
      ["ctrl+KP_Subtract", smaller],
      ["ctrl+equal", larger], // the menu's own
      ["ctrl+minus", smaller],
    ];
    for (const [key, expected] of keys) {
      await page.invoke("zoom", { step: 0 });
      assert.equal(await press(key), expected, key);
      await sleep(200);
      assert.equal(await zoom(), expected, `${key} zoomed more than once`);
    }
    await run("xdotool", ["key", "ctrl+0"]);
    await waitFor("actual size", async () => (await zoom()) === 1, 5000);
  });

  test("the language control shows the chosen language again after a reload", async () => {
    const menuTitles = async () => (await page.invoke("test_menu_bar")).ok.map((menu) => menu.label);
    const choose = (language) => page.execute(`
      const select = document.getElementById("language");
      select.value = arguments[0];
      select.dispatchEvent(new Event("change"));`, language);
    for (const [language, file] of [["ru", "Файл"], ["en", "File"]]) {
      await choose(language);
      await waitFor(`the ${language} menus`, async () => (await menuTitles())[0] === file);
      await page.refresh();
      await page.ready();
      assert.equal(await page.execute(`return document.getElementById("language").value`), language);
      assert.equal((await menuTitles())[0], file);
    }
  });
});
