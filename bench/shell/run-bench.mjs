// The invoke transport in the real web view against plain asset fetches, and the idle memory
// of the application beside a minimal WebKitGTK window. Run by run-e2e.sh (own display, bus).
//   PARVEL_MINIMAL_VIEW=... PARVEL_WEB_DIR=... node run-bench.mjs

import { spawn } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, Driver } from "../../tests/e2e/lib/driver.mjs";

const IDLE_MS = 8000;

function processes() {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      table.set(Number(name), { ppid, comm });
    } catch {}
  }
  return table;
}

// PSS in MB of `root` and every process below it, by process name.
function pssTree(root) {
  const table = processes();
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, p] of table) if (p.ppid === tree[i]) tree.push(pid);
  }
  const out = {};
  for (const pid of tree) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    const name = table.get(pid)?.comm ?? String(pid);
    out[name] = (out[name] ?? 0) + kb / 1024;
  }
  out.total = Object.values(out).reduce((a, b) => a + b, 0);
  return out;
}

function findProcess(comm) {
  for (const [pid, p] of processes()) if (p.comm === comm) return pid;
  throw new Error(`no process ${comm}`);
}

const fixed = (n) => Number(n.toFixed(3));

const driver = await Driver.start();
const page = await driver.session();
await page.ready();
const timing = await page.executeAsync(`const { run } = await import("/bench/bench.js"); return run();`);
await sleep(IDLE_MS);
const appMemory = pssTree(findProcess("parvel"));
await page.close();
await driver.stop();

const minimal = spawn(process.env.PARVEL_MINIMAL_VIEW, [process.env.PARVEL_WEB_DIR], { stdio: "ignore" });
await sleep(IDLE_MS);
const minimalMemory = pssTree(minimal.pid);
minimal.kill("SIGTERM");

const mibps = (ms) => fixed(1 / (ms / 1000));
const report = {
  smallRoundTripMs: { invoke: fixed(timing.smallInvoke.median), fetch: fixed(timing.smallFetch.median), ratio: fixed(timing.smallInvoke.median / timing.smallFetch.median), target: "<= 1.2" },
  mibDownloadMiBps: { invoke: mibps(timing.mibDownload.median), fetch: mibps(timing.mibFetch.median), ratio: fixed(timing.mibFetch.median / timing.mibDownload.median), target: ">= 0.8" },
  mibUploadMiBps: { invoke: mibps(timing.mibUpload.median), fetch: mibps(timing.mibFetch.median), ratio: fixed(timing.mibFetch.median / timing.mibUpload.median), target: ">= 0.8" },
  idlePssMB: {
    app: Object.fromEntries(Object.entries(appMemory).map(([k, v]) => [k, fixed(v)])),
    minimalView: Object.fromEntries(Object.entries(minimalMemory).map(([k, v]) => [k, fixed(v)])),
  },
  raw: timing,
};
console.log(JSON.stringify(report, null, 2));
writeFileSync(join(ARTIFACTS, "shell-bench.json"), JSON.stringify(report, null, 2));
