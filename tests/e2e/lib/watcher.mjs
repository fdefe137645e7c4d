// parvel-test-watcher: a StatusNotifierWatcher of the test's own on the session bus, read line by
// line, so that the tray icon has a host to register with.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { waitFor } from "./driver.mjs";

const WATCHER = process.env.PARVEL_TEST_WATCHER;

// parvel-test-watcher, read line by line.
export class Watcher {
  #child;
  #lines = [];

  static async start() {
    const watcher = new Watcher();
    watcher.#child = spawn(WATCHER, [], { stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: watcher.#child.stdout }).on("line", (line) => watcher.#lines.push(JSON.parse(line)));
    await waitFor("the watcher to own its name", () => watcher.#lines.some((l) => l.watcher === "ready"));
    return watcher;
  }

  registrations() {
    return this.#lines.filter((l) => "registered" in l);
  }

  async stop() {
    this.#child.kill("SIGTERM");
    await new Promise((resolve) => this.#child.once("exit", resolve));
  }
}

