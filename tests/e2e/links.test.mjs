// Links in the real window: a foreign page is kept out and handed to the default handler, a new
// window of the web client's own becomes an in-app path, and our own links reach the page.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Driver, registerLinkHandler, waitFor } from "./lib/driver.mjs";

const listText = (page, id) => page.execute(`return [...document.querySelectorAll("#${id} li:not(.muted)")].map((li) => li.textContent)`);

describe("links in the main window", () => {
  let driver;
  let page;
  let opened;

  before(async () => {
    opened = registerLinkHandler(["https", "mailto"]);
    driver = await Driver.start();
    page = await driver.session();
    await page.ready();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
  });

  const windowHandles = () => driver.request("GET", `/session/${page.id}/window/handles`);

  test("a foreign page is cancelled and opens with the default handler", async () => {
    const start = await page.execute("return location.href");
    await page.execute(`location.href = "https://example.invalid/x?y=1"`);
    await waitFor("the handler to be started", () => opened().length === 1);
    assert.deepEqual(opened(), ["https://example.invalid/x?y=1"]);
    // The web client is still there, never unloaded.
    assert.equal(await page.execute("return location.href"), start);
    assert.equal(await page.execute("return document.documentElement.dataset.ready"), "true");
  });

  test("a mail link in a new window opens outside and makes no window", async () => {
    await page.execute(`
      const a = document.createElement("a");
      a.href = "MAILTO:team@example.com";
      a.target = "_blank";
      a.id = "e2e-mail";
      a.textContent = "mail";
      document.body.append(a);`);
    const element = await driver.request("POST", `/session/${page.id}/element`, { using: "css selector", value: "#e2e-mail" });
    await driver.request("POST", `/session/${page.id}/element/${Object.values(element)[0]}/click`, {});
    await waitFor("the mail handler", () => opened().length === 2);
    assert.deepEqual(opened().slice(1), ["mailto:team@example.com"]);
    assert.equal((await windowHandles()).length, 1);
  });

  test("window.open of the web client's own path lands on the opened queue", async () => {
    const before = (await listText(page, "opened")).length;
    // Made by a script, not a click: the request still reaches the application.
    const refused = await page.execute(`return window.open("/chats/42?tab=files#m9") === null`);
    assert.equal(refused, true, "a window object came back");
    await waitFor("the opened path on the page", async () => (await listText(page, "opened")).length === before + 1);
    assert.deepEqual((await listText(page, "opened")).slice(before), ["/chats/42?tab=files#m9"]);
    assert.equal((await windowHandles()).length, 1);
    // Once only, though the engine has two signals for new windows.
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await listText(page, "opened")).length, before + 1);
    // Already taken by the page: the queue is empty now.
    assert.deepEqual((await page.invoke("take_opened")).ok, []);
  });

  test("a navigation to our own link reaches the page's links", async () => {
    const before = (await listText(page, "links")).length;
    await page.execute(`location.href = "parvel://chat/9"`);
    await waitFor("the link on the page", async () => (await listText(page, "links")).length === before + 1);
    assert.deepEqual((await listText(page, "links")).slice(before), ["parvel://chat/9"]);
    assert.equal(opened().length, 2, "our own link went to the system");
  });

  test("open_external answers with the refusal or the system's text", async () => {
    assert.deepEqual(await page.invoke("open_external", { url: "ftp://example.com/" }), { err: "ftp: links are not opened" });
    assert.deepEqual(await page.invoke("open_external", { url: "/help" }), { err: "relative URL without a base" });
    assert.deepEqual(await page.invoke("open_external", { url: "HTTPS://Example.COM" }), { ok: null });
    await waitFor("the handler", () => opened().length === 3);
    assert.deepEqual(opened().slice(2), ["https://example.com/"]);
  });
});
