// Start-up of the application against the minimal WebKitGTK window on the same page: each is
// started with PARVEL_TIMING set, its "load-finished exec_ms=<ms>" line read from standard
// error, and ended; the two take turns, so that load from other work falls on both alike.
// Run by run-e2e.sh (own display, bus, home):
//   PARVEL_MINIMAL_VIEW=... PARVEL_WEB_DIR=... node run-startup.mjs

import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const ROUNDS = Number(process.env.PARVEL_STARTUP_ROUNDS ?? 7);
const ARTIFACTS = process.env.PARVEL_ARTIFACTS;

// Starts the program and answers its exec_ms once the first page has loaded.
function timeOnce(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, PARVEL_TIMING: "1" }, stdio: ["ignore", "ignore", "pipe"] });
    let seen = "";
    const limit = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${program}: no load-finished line within 60 s`));
    }, 60000);
    child.stderr.on("data", (data) => {
      seen += data.toString();
      const match = /load-finished exec_ms=(\d+)/.exec(seen);
      if (match) {
        clearTimeout(limit);
        child.once("exit", () => resolve(Number(match[1])));
        child.kill("SIGTERM");
      }
    });
    child.once("error", reject);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = [];
const minimal = [];
// A first start of each warms the file cache; it is not counted.
await timeOnce(process.env.PARVEL_BIN, []);
await timeOnce(process.env.PARVEL_MINIMAL_VIEW, [process.env.PARVEL_WEB_DIR]);
for (let round = 0; round < ROUNDS; round++) {
  app.push(await timeOnce(process.env.PARVEL_BIN, []));
  minimal.push(await timeOnce(process.env.PARVEL_MINIMAL_VIEW, [process.env.PARVEL_WEB_DIR]));
}
const report = {
  loadFinishedMs: { app: median(app), minimalView: median(minimal), ratio: Number((median(app) / median(minimal)).toFixed(3)), target: "<= 1.1" },
  raw: { app, minimal },
};
console.log(JSON.stringify(report, null, 2));
writeFileSync(join(ARTIFACTS, "startup-bench.json"), JSON.stringify(report, null, 2));
