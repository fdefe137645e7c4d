// The reference web client (examples/reference-client) in the real window against the local
// service (examples/service), with the secret service and a recording notification daemon on
// the test's own session bus: sign-in, a message arriving over the socket, a notification
// clicked while the window is hidden in the tray, an attachment saved, a deep link.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { Driver, launch, waitFor } from "./lib/driver.mjs";
import { clickNotification, notifyCalls, startServices as startDesktopServices, visibleWindows } from "./lib/services.mjs";
import { Watcher } from "./lib/watcher.mjs";

const run = promisify(execFile);
const SERVICE = new URL("../../examples/service/server.mjs", import.meta.url).pathname;

async function startService(data) {
  const child = spawn(process.execPath, [SERVICE, "--port", "0", "--data", data, "--until-input-ends"],
    { stdio: ["pipe", "pipe", "inherit"] });
  const [line] = await new Promise((resolve) => createInterface({ input: child.stdout }).once("line", (l) => resolve([l])));
  return { ...JSON.parse(line), stop: () => child.stdin.end() };
}

// A call to the service from the test itself, as another member of the team would make it.
function serviceCall(service, method, path, body, token) {
  return new Promise((resolve, reject) => {
    const req = request(service.origin + path, {
      method,
      ca: readFileSync(service.ca),
      headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
    }, (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve(text ? JSON.parse(text) : null));
    });
    req.on("error", reject);
    req.end(body ? JSON.stringify(body) : undefined);
  });
}

describe("the reference client against the local service", () => {
  let work;
  let service;
  let stopServices;
  let driver;
  let page;
  let token;
  let watcher;
  const data = (name) => page.execute(`return document.documentElement.dataset[arguments[0]]`, name);
  const click = async (selector) => {
    const element = await driver.request("POST", `/session/${page.id}/element`, { using: "css selector", value: selector });
    await driver.request("POST", `/session/${page.id}/element/${Object.values(element)[0]}/click`, {});
  };
  const texts = (selector) => page.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "parvel-e2e-reference-"));
    stopServices = await startDesktopServices();
    service = await startService(join(work, "service"));
    // A tray host, so that closing the window hides it; the tray was explained before.
    watcher = await Watcher.start();
    const settings = join(process.env.XDG_DATA_HOME, "com.parvel.desktop");
    mkdirSync(settings, { recursive: true });
    writeFileSync(join(settings, "settings.json"), JSON.stringify({ tray_explained: true }));
    driver = await Driver.start();
    page = await driver.session(["--api-origin", service.origin, "--ca-file", service.ca]);
    await page.ready();
    // The client's one setting of its own: where the service is (its default is the demo's).
    await page.execute(`localStorage.setItem("parvel-demo-api", arguments[0])`, service.origin);
    await page.refresh();
    await page.ready();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
    await watcher?.stop();
    service?.stop();
    stopServices?.();
    rmSync(work, { recursive: true, force: true });
  });

  test("signs in, keeps the token in the secret store and lists the conversations", async () => {
    assert.equal(await data("signedIn"), "false");
    await page.execute(`document.getElementById("name").value = "Ivan"`);
    await click("#sign-in-button");
    await waitFor("the sign-in", async () => (await data("signedIn")) === "true", 15000);
    const stored = (await page.invoke("secure_get", { key: "session" })).ok;
    token = JSON.parse(stored).token;
    assert.equal(JSON.parse(stored).name, "Ivan");
    assert.deepEqual(await texts("#conversations li"), ["Anna", "Sales team", "Boris"]);
    await waitFor("the push channel", async () => (await data("live")) === "true", 15000);
    // A reload finds the session in the store: no second sign-in.
    await page.refresh();
    await page.ready();
    assert.equal(await data("signedIn"), "true");
    await waitFor("the push channel again", async () => (await data("live")) === "true", 15000);
  });

  test("a message arrives over the socket: unread where it belongs, shown where it is open", async () => {
    await click('#conversations li[data-id="1"]');
    await waitFor("the conversation", async () => (await data("open")) === "1");
    await serviceCall(service, "POST", "/v1/dev/incoming", { conversation: "2", author: "Vera", text: "Lunch at one?" }, token);
    await waitFor("the unread count", async () => (await texts('#conversations li[data-id="2"] .unread')).join() === "1");
    await serviceCall(service, "POST", "/v1/dev/incoming", { conversation: "1", author: "Anna", text: "Signed!" }, token);
    await waitFor("the message on screen", async () => (await texts("#messages li")).some((t) => t.endsWith("Signed!")));
    await click('#conversations li[data-id="2"]');
    await waitFor("the message read", async () => (await texts('#conversations li[data-id="2"] .unread')).length === 0);
    assert.ok((await texts("#messages li")).some((t) => t === "VeraLunch at one?"));
  });

  test("a message while the window is hidden is a notification whose click opens it", async () => {
    assert.deepEqual(await page.invoke("test_menu_activate", { id: "close_window" }), { ok: true });
    await waitFor("the window to hide", async () => (await page.invoke("desktop_state")).ok.visible === false);
    await serviceCall(service, "POST", "/v1/dev/incoming", { conversation: "3", author: "Boris", text: "Are you there?" }, token);
    let calls = "";
    await waitFor("the notification", async () => /'Notify'/.test((calls = await notifyCalls())), 15000);
    assert.match(calls, /Boris/);
    assert.match(calls, /Are you there\?/);
    await clickNotification(1);
    await waitFor("the conversation opened", async () => (await data("open")) === "3", 15000);
    assert.equal((await page.invoke("desktop_state")).ok.visible, true);
    assert.ok((await texts("#messages li")).includes("BorisAre you there?"));
  });

  test("an attachment is saved where the save dialog says", async () => {
    const folder = join(process.env.HOME, "Saved");
    mkdirSync(folder, { recursive: true });
    const target = join(folder, "draft.txt");
    await click('#conversations li[data-id="1"]');
    await waitFor("the attachment", async () => (await texts("#messages button.attachment")).length === 1);
    const before = await visibleWindows();
    await click("#messages button.attachment");
    const dialog = await waitFor("the save dialog", async () => [...(await visibleWindows())].find((id) => !before.has(id)), 15000);
    await run("xdotool", ["windowfocus", "--sync", dialog]);
    await run("xdotool", ["key", "ctrl+a"]);
    await run("xdotool", ["type", "--delay", "5", target]);
    await run("xdotool", ["key", "Return"]);
    await waitFor("the saved file", async () => (await texts("#status")).join() === "saved contract draft.txt (78000 bytes)", 15000);
    const saved = readFileSync(target, "utf8");
    assert.equal(saved.length, 78000);
    assert.ok(saved.startsWith("00001 clause of the draft\n"));
  });

  test("a deep link opens its conversation in the running window", async () => {
    await click('#conversations li[data-id="1"]');
    await waitFor("the first conversation", async () => (await data("open")) === "1");
    assert.equal((await launch(["parvel://conversations/2"])).code, 0);
    await waitFor("the linked conversation", async () => (await data("open")) === "2", 15000);
  });
});
