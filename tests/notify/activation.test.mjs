// A click on a notification shown through the desktop's own notification service
// (org.gtk.Notifications, here python3-dbusmock recording what it is asked) activates the
// application's action by its bus name, as the service does: the real parvel under its own Xvfb
// and session bus (tests/e2e/run-e2e.sh), running, and not running, when the session bus starts
// it through a D-Bus service file.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { Driver, PARVEL, instanceRunning, waitFor } from "../e2e/lib/driver.mjs";

const run = promisify(execFile);
const SERVICE = ["--dest", "org.gtk.Notifications", "--object-path", "/org/gtk/Notifications"];
const listText = (page, id) => page.execute(`return [...document.querySelectorAll("#${id} li:not(.muted)")].map((li) => li.textContent)`);

async function startDesktopNotifications() {
  const mock = spawn("/usr/bin/python3", ["-m", "dbusmock", "--session", "org.gtk.Notifications", "/org/gtk/Notifications", "org.gtk.Notifications"], { stdio: "ignore" });
  await waitFor("the notification service", async () => {
    const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.NameHasOwner", "org.gtk.Notifications"]);
    return stdout.includes("true");
  });
  for (const [name, signature] of [["AddNotification", "ssa{sv}"], ["RemoveNotification", "ss"]]) {
    await run("gdbus", ["call", "--session", ...SERVICE, "--method", "org.freedesktop.DBus.Mock.AddMethod", "org.gtk.Notifications", name, signature, "", ""]);
  }
  return mock;
}

// The default action and its target of the last notification the service was given.
async function lastDefaultAction() {
  const { stdout } = await run("gdbus", ["call", "--session", ...SERVICE, "--method", "org.freedesktop.DBus.Mock.GetMethodCalls", "AddNotification"]);
  const actions = [...stdout.matchAll(/'default-action': <'([^']*)'>/g)].map((m) => m[1]);
  const targets = [...stdout.matchAll(/'default-action-target': <<'([^']*)'>>/g)].map((m) => m[1]);
  return { action: actions.at(-1), target: targets.at(-1) };
}

// What the service does on a click: ActivateAction of org.freedesktop.Application at the
// application's id, which the bus starts first when nobody owns it.
function click({ action, target }) {
  return run("gdbus", ["call", "--session", "--timeout", "60", "--dest", "com.parvel.desktop", "--object-path", "/com/parvel/desktop",
    "--method", "org.freedesktop.Application.ActivateAction", action.replace(/^app\./, ""), `[<'${target}'>]`, "{}"]);
}

async function instancePid() {
  const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.parvel.desktop"]);
  return Number(/uint32 (\d+)/.exec(stdout)[1]);
}

describe("a click through the desktop's notification service", () => {
  let driver;
  let mock;
  before(async () => {
    mock = await startDesktopNotifications();
    driver = await Driver.start();
  });
  after(async () => {
    await driver?.stop();
    mock?.kill();
  });

  test("reaches the running program, which opens the notification's path", async () => {
    const page = await driver.session(["--hidden"]);
    try {
      await page.ready();
      const shown = await page.invoke("notify_show", { note: { id: "abc", title: "New message", path: "/chats/42" } });
      assert.deepEqual(shown, { ok: true });
      const clicked = await lastDefaultAction();
      assert.deepEqual(clicked, { action: "app.open-link", target: "parvel://notification?path=%2Fchats%2F42" });
      await click(clicked);
      await waitFor("the opened path on the page", async () => (await listText(page, "opened")).length === 1);
      assert.deepEqual(await listText(page, "opened"), ["/chats/42"]);
      assert.equal((await page.invoke("desktop_state")).ok.visible, true);
    } finally {
      await page.close();
    }
  });

  test("starts the program when it does not run, which then opens the path", async () => {
    assert.equal(await instanceRunning(), false);
    // The driver starts a stand-in that only writes down how the program is to be started for
    // this session; the bus's service file starts it that way when the click comes.
    const dir = mkdtempSync(join(tmpdir(), "parvel-activation-"));
    const standIn = join(dir, "stand-in.sh");
    writeFileSync(standIn, `#!/bin/sh
export -p > '${dir}/env.tmp' && mv '${dir}/env.tmp' '${dir}/env'
printf '%s\\n' "$@" > '${dir}/args'
echo $$ > '${dir}/pid'
exec sleep 600 </dev/null >/dev/null 2>&1
`);
    chmodSync(standIn, 0o755);
    const launcher = join(dir, "launch.sh");
    writeFileSync(launcher, `#!/bin/sh
. '${dir}/env'
set -- $(cat '${dir}/args')
echo started > '${dir}/started'
exec '${PARVEL}' "$@"
`);
    chmodSync(launcher, 0o755);
    const services = join(process.env.XDG_DATA_HOME, "dbus-1", "services");
    mkdirSync(services, { recursive: true });
    writeFileSync(join(services, "com.parvel.desktop.service"), `[D-BUS Service]\nName=com.parvel.desktop\nExec=/bin/sh ${launcher}\n`);
    await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ReloadConfig"]);
    let activated;
    try {
      const session = driver.session(["--hidden"], { binary: standIn });
      await waitFor("the stand-in to start", () => existsSync(join(dir, "env")));
      assert.equal(await instanceRunning(), false);
      const clicked = { action: "app.open-link", target: "parvel://notification?path=%2Fchats%2F7" };
      await click(clicked);
      assert.ok(existsSync(join(dir, "started")), "the bus did not start the program");
      activated = await instancePid();
      const page = await session;
      try {
        await page.ready();
        await waitFor("the opened path on the page", async () => (await listText(page, "opened")).length === 1);
        assert.deepEqual(await listText(page, "opened"), ["/chats/7"]);
        assert.equal((await page.invoke("desktop_state")).ok.visible, true);
      } finally {
        await page.close().catch(() => {});
      }
    } finally {
      if (activated && (await instanceRunning())) process.kill(activated);
      // The stand-in waits until it is stopped: the driver only ever knew it.
      if (existsSync(join(dir, "pid"))) {
        try {
          process.kill(Number(readFileSync(join(dir, "pid"), "utf8")));
        } catch {}
      }
      rmSync(join(services, "com.parvel.desktop.service"), { force: true });
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
