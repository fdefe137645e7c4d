// Saving, notifications and secrets from the status page in the real window, against real
// services this test starts on its own session bus: gnome-keyring's secret service and a
// recording notification daemon. The save dialog is the system's own, answered by typing into it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { ARTIFACTS, Driver, captureScreen, waitFor } from "./lib/driver.mjs";
import { encodePng } from "./lib/image.mjs";
import { clickNotification, notifyCalls, startServices, visibleWindows } from "./lib/services.mjs";

const run = promisify(execFile);
// The same numbered lines the status page writes.
function reportText(kib) {
  const size = kib * 1024;
  let text = "";
  for (let line = 1; text.length < size; line++) text += `${String(line).padStart(7, "0")} Parvel status report\n`;
  return text.slice(0, size);
}

describe("files, notifications and secrets from the page", () => {
  let driver;
  let page;
  let stopServices;
  let mainWindows;
  const folder = join(process.env.HOME, "Saved");

  before(async () => {
    mkdirSync(folder, { recursive: true });
    stopServices = await startServices();
    driver = await Driver.start();
    page = await driver.session();
    await page.ready();
    mainWindows = await visibleWindows();
  });

  after(async () => {
    await page?.close();
    await driver?.stop();
    stopServices?.();
  });

  const click = async (id) => {
    const element = await driver.request("POST", `/session/${page.id}/element`, { using: "css selector", value: `#${id}` });
    await driver.request("POST", `/session/${page.id}/element/${Object.values(element)[0]}/click`, {});
  };
  const setValue = (id, value) => page.execute(`document.getElementById(arguments[0]).value = arguments[1]`, id, value);
  const text = (id) => page.execute(`return document.getElementById(arguments[0]).textContent`, id);
  const waitForText = (id, expected) =>
    waitFor(`#${id} to read ${expected}`, async () => (await text(id)) === expected || undefined, 15000);

  // Waits for the save dialog's window, then types into it as a person would.
  async function answerDialog(keys) {
    const dialog = await waitFor("the save dialog", async () => [...(await visibleWindows())].find((id) => !mainWindows.has(id)), 15000);
    await run("xdotool", ["windowfocus", "--sync", dialog]);
    for (const key of keys) {
      if (key.type) await run("xdotool", ["type", "--delay", "5", key.type]);
      else await run("xdotool", ["key", key]);
    }
    await waitFor("the dialog to close", async () => !(await visibleWindows()).has(dialog), 15000);
  }

  test("a file is saved in chunks where the dialog says, and marked with its origin", async () => {
    const target = join(folder, "report.txt");
    await setValue("save-kib", "2500"); // three chunks
    await click("save");
    await answerDialog(["ctrl+a", { type: target }, "Return"]);
    await waitForText("save-result", `saved ${2500 * 1024} bytes`);
    assert.equal(readFileSync(target, "utf8"), reportText(2500));
    assert.equal(existsSync(`${target}.part`), false);
    const { stdout } = await run("/usr/bin/python3", ["-c",
      "import os,sys\ntry: print(os.getxattr(sys.argv[1], 'user.xdg.origin.url').decode())\nexcept OSError as e: print('unsupported' if e.errno == 95 else e)",
      target]);
    assert.ok(/^https?:\/\//.test(stdout.trim()) || stdout.trim() === "unsupported", stdout);
  });

  test("cancelling the dialog saves nothing", async () => {
    await setValue("save-name", "cancelled.txt");
    await click("save");
    await answerDialog(["Escape"]);
    await waitForText("save-result", "cancelled");
    assert.equal(existsSync(join(folder, "cancelled.txt")), false);
  });

  test("a notification is shown, and clicking it opens its path in the page", async () => {
    await setValue("note-path", "/chats/42?tab=files");
    await click("note-show");
    await waitForText("note-result", "shown");
    const calls = await notifyCalls();
    assert.match(calls, /'Notify'/);
    assert.match(calls, /New message/);
    assert.match(calls, /Anna: the contract is signed/);
    // The daemon numbers its notifications from 1 and this is its first; a click is its
    // ActionInvoked signal.
    await clickNotification(1);
    await waitFor("the opened path on the page", async () =>
      (await page.execute(`return [...document.querySelectorAll("#opened li:not(.muted)")].map((li) => li.textContent)`)).includes("/chats/42?tab=files"));
    await click("note-permission");
    await waitForText("note-result", "permission: granted");
    await click("note-dismiss");
    await waitForText("note-result", "dismissed");
    assert.match(await notifyCalls(), /'CloseNotification'/);
  });

  test("a secret is stored, read back and removed", async () => {
    await click("secret-set");
    await waitForText("secret-result", "stored");
    await click("secret-get");
    await waitForText("secret-result", "value: s3cr3t-токен");
    const screen = await captureScreen();
    writeFileSync(join(ARTIFACTS, "services.png"), encodePng(screen));
    await click("secret-remove");
    await waitForText("secret-result", "removed");
    await click("secret-get");
    await waitForText("secret-result", "no secret");
  });

  test("with updates off, the check finds none and installing is refused", async () => {
    await click("update-check");
    await waitForText("update-result", "no update");
    await click("update-install");
    await waitForText("update-result", "update_install: updates are not configured");
  });
});
