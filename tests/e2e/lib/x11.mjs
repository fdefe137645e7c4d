// The X server's top-level windows as the end-to-end tests look for them (no window manager
// runs under Xvfb).

import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { waitFor } from "./driver.mjs";

const run = promisify(execFile);

// The top-level X windows: id, title, absolute geometry.
export async function topWindows() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  const line = /^\s*(0x[0-9a-f]+) "([^"]*)":.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/gm;
  return [...stdout.matchAll(line)].map((m) => ({ id: m[1], title: m[2], width: +m[3], height: +m[4], x: +m[5], y: +m[6] }));
}

export async function viewable(id) {
  const { stdout } = await run("xwininfo", ["-id", id]);
  return /Map State: IsViewable/.test(stdout);
}

// The mapped top-level window titled `title`, or null.
export async function shownWindow(title) {
  for (const w of await topWindows()) if (w.title === title && (await viewable(w.id))) return w;
  return null;
}

// The window titled `title` once it is shown and its place and size have held for 150 ms.
export async function settledWindow(title, what) {
  let last = null;
  return waitFor(what, async () => {
    const now = await shownWindow(title);
    const same = now && last && ["x", "y", "width", "height"].every((k) => now[k] === last[k]);
    last = now;
    if (!same) await sleep(150);
    return same ? now : null;
  });
}

// Gives `id` the keyboard focus, then presses keys (xdotool names or, for a key by its place on
// the keyboard whatever the layout, its X key code: "ctrl+59").
export async function pressKeys(id, ...keys) {
  await run("xdotool", ["windowfocus", "--sync", id]);
  for (const key of keys) await run("xdotool", ["key", key]);
}
