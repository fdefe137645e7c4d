// A small WebDriver client for WebKitWebDriver, and the helpers the end-to-end tests share.
// Every wait is bounded; nothing here relies on services the test command did not start.

import { spawn, execFile } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";

export const PARVEL = process.env.PARVEL_BIN;
export const ARTIFACTS = process.env.PARVEL_ARTIFACTS;
const run = promisify(execFile);

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Polls `probe` until it answers something truthy; fails after `timeout` ms saying `what`.
export async function waitFor(what, probe, timeout = 10000, every = 50) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// Under AddressSanitizer the leaks fontconfig and JavaScriptCore leave at exit are still
// reported, but do not replace the status the application exits with.
export const KEEP_EXIT_STATUS = 'export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}exitcode=0"';

// A script in `dir` that runs parvel after the shell line `setup` and writes the status it
// ended with to `status`, for a driver session to start as its binary: { binary, status }.
export function exitRecordingWrapper(dir, setup = KEEP_EXIT_STATUS) {
  const binary = join(dir, "parvel.sh");
  const status = join(dir, "status");
  writeFileSync(binary, `#!/bin/sh\n${setup}\n"${PARVEL}" "$@"\necho $? > "${status}"\n`);
  chmodSync(binary, 0o755);
  return { binary, status };
}

export class Driver {
  #process;
  #base;

  static async start() {
    const driver = new Driver();
    const port = await freePort();
    driver.#base = `http://127.0.0.1:${port}`;
    driver.#process = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "inherit"] });
    await waitFor("WebKitWebDriver", async () => (await fetch(`${driver.#base}/status`)).ok, 10000);
    return driver;
  }

  async request(method, path, body) {
    const response = await fetch(this.#base + path, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(30000),
    });
    const answer = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
      error.webdriver = answer.value;
      throw error;
    }
    return answer.value;
  }

  // Starts parvel with `args` (after --automation) and answers a session driving its window.
  // `binary` replaces the program started (a wrapper that runs parvel).
  async session(args = [], { binary = PARVEL } = {}) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    this.#process.kill("SIGTERM");
    await new Promise((resolve) => this.#process.once("exit", resolve));
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  #call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  execute(script, ...args) {
    return this.#call("POST", "/execute/sync", { script, args });
  }

  // `script` is an async function body that sees `arguments`; its return value is the answer.
  executeAsync(script, ...args) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async function () { ${script} }).apply(null, Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`;
    return this.#call("POST", "/execute/async", { script: wrapped, args }).then((answer) => {
      if (answer && "error" in answer) throw new Error(`page script failed: ${answer.error}`);
      return answer?.value;
    });
  }

  // Calls a command through the page's runtime: { ok } or { err }.
  invoke(cmd, args, headers) {
    return this.executeAsync(
      `const { invoke } = await import("/desktop/runtime.js");
       const [cmd, args, headers, bytes] = arguments;
       try {
         const body = bytes ? new Uint8Array(args) : args;
         const answer = await invoke(cmd, body, { headers });
         return answer instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(answer)) } : { ok: answer };
       } catch (error) {
         return { err: error };
       }`,
      cmd,
      args instanceof Uint8Array ? Array.from(args) : args ?? {},
      headers ?? {},
      args instanceof Uint8Array,
    );
  }

  // Waits until the status page has subscribed, read the state and drained the queues.
  ready(timeout = 15000) {
    return waitFor("the web client to start", () => this.execute("return document.documentElement.dataset.ready === 'true'"), timeout);
  }

  refresh() {
    return this.#call("POST", "/refresh", {});
  }

  switchToFrame(id) {
    return this.#call("POST", "/frame", { id });
  }

  // Ends the session and waits until the application's bus name `name` is free.
  async close({ name } = {}) {
    await this.#call("DELETE", "");
    await waitForInstanceGone(10000, name);
  }
}

// The application owns its single-instance name on the session bus while it runs; a start with
// development options owns the name with ".dev" instead.
export const INSTANCE = "com.parvel.desktop";
export const DEV_INSTANCE = "com.parvel.desktop.dev";

export async function instanceRunning(name = INSTANCE) {
  const { stdout } = await run("gdbus", [
    "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.NameHasOwner", name,
  ]);
  return stdout.includes("true");
}

export async function waitForInstanceGone(timeout = 10000, name = INSTANCE) {
  await waitFor(`${name} to end`, async () => !(await instanceRunning(name)), timeout);
}

// Starts parvel directly (no driver) and answers { code, stderr } when it ends.
export function launch(args, { env = process.env, timeout = 15000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(PARVEL, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`parvel ${args.join(" ")} did not end within ${timeout} ms`));
    }, timeout);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code: code ?? signal, stderr });
    });
  });
}

// The whole X screen as { width, height, rgba }.
export async function captureScreen() {
  const { readXwd } = await import("./image.mjs");
  const { stdout } = await run("xwd", ["-root", "-silent"], { encoding: "buffer", maxBuffer: 64 << 20 });
  return readXwd(stdout);
}

// The size of the X window titled "Parvel" (the whole window: menu bar and web view).
export async function mainWindowSize() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  const m = /^\s*0x[0-9a-f]+ "Parvel":.*\s(\d+)x(\d+)[+-]/m.exec(stdout);
  if (!m) throw new Error("no window titled Parvel");
  return [Number(m[1]), Number(m[2])];
}

// A handler of this run's own desktop (run-e2e.sh made its XDG folders), the default for the
// given URL schemes: it appends each URL it is started with to a file, one a line. Returns what
// it was started with so far.
export function registerLinkHandler(schemes) {
  const record = join(process.env.HOME, "opened.txt");
  const script = join(process.env.HOME, "handler.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  const types = schemes.map((s) => `x-scheme-handler/${s};`).join("");
  writeFileSync(join(applications, "e2e-handler.desktop"),
    `[Desktop Entry]\nType=Application\nName=E2E handler\nExec=${script} %u\nMimeType=${types}\n`);
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  const defaults = schemes.map((s) => `x-scheme-handler/${s}=e2e-handler.desktop\n`).join("");
  writeFileSync(join(process.env.XDG_CONFIG_HOME, "mimeapps.list"), `[Default Applications]\n${defaults}`);
  return () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
}
