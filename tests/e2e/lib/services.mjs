// The desktop services a test starts on its own session bus: gnome-keyring's secret service,
// unlocked with a password (an empty one makes it prompt, which fails without a person), and
// python3-dbusmock's notification daemon, which records what it is asked to show.

import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { waitFor } from "./driver.mjs";

const run = promisify(execFile);
export const NOTIFICATIONS = ["--dest", "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications"];

export async function busPid(name) {
  const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name]);
  return Number(/uint32 (\d+)/.exec(stdout)[1]);
}

// Starts both; answers the function that stops them.
export async function startServices() {
  const keyring = spawn("sh", ["-c", "printf %s e2e-password | gnome-keyring-daemon --unlock --components=secrets"], { stdio: "ignore" });
  await new Promise((resolve) => keyring.once("exit", resolve));
  const keyringPid = await waitFor("the secret service", () => busPid("org.freedesktop.secrets"));
  const daemon = spawn("/usr/bin/python3", ["-m", "dbusmock", "--template", "notification_daemon"], { stdio: "ignore" });
  await waitFor("the notification daemon", async () => {
    // Only once the mock owns the name: a call before would have the bus start a daemon the
    // machine has installed (dunst) instead.
    const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"]);
    if (!stdout.includes("true")) return false;
    await run("gdbus", ["introspect", "--session", ...NOTIFICATIONS]);
    return true;
  });
  return () => {
    daemon.kill();
    // The keyring daemon leaves the bus session behind it: stop it by its PID.
    process.kill(keyringPid);
  };
}

// What the notification daemon was asked so far, as gdbus prints it.
export async function notifyCalls() {
  const { stdout } = await run("gdbus", ["call", "--session", ...NOTIFICATIONS, "--method", "org.freedesktop.DBus.Mock.GetCalls"]);
  return stdout;
}

// A click on the daemon's notification `id` (it numbers them from 1): its ActionInvoked signal.
export function clickNotification(id) {
  return run("gdbus", ["call", "--session", ...NOTIFICATIONS, "--method", "org.freedesktop.DBus.Mock.EmitSignal",
    "org.freedesktop.Notifications", "ActionInvoked", "us", `[<uint32 ${id}>, <'default'>]`]);
}

// The X windows that are mapped now, by id.
export async function visibleWindows() {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", ""]).catch(() => ({ stdout: "" }));
  return new Set(stdout.split("\n").filter(Boolean));
}
