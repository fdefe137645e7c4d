// Start-up and idle memory of the application against the minimal WebKitGTK window on the same
// page. Each is started with PARVEL_TIMING set and its "load-finished exec_ms=<ms>" line read
// from standard error; in the memory rounds it is then left idle for a while and the PSS of its
// process tree summed before it is ended. The two take turns, so that load from other work
// falls on both alike. Run by run-e2e.sh (own display, bus, home):
//   PARVEL_MINIMAL_VIEW=... PARVEL_WEB_DIR=... node run-startup.mjs

import { spawn } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const ROUNDS = Number(process.env.PARVEL_STARTUP_ROUNDS ?? 7);
const MEMORY_ROUNDS = Number(process.env.PARVEL_MEMORY_ROUNDS ?? 3);
const IDLE_MS = 8000;
const ARTIFACTS = process.env.PARVEL_ARTIFACTS;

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

// PSS in MB of `root` and every process below it, by process name, and their total; beside it
// the anonymous PSS and the RSS of the tree, which move less with what other processes on the
// machine map of the same libraries.
function pssTree(root) {
  const table = processes();
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, p] of table) if (p.ppid === tree[i]) tree.push(pid);
  }
  const out = {};
  let anon = 0;
  let rss = 0;
  for (const pid of tree) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
    const name = table.get(pid)?.comm ?? String(pid);
    out[name] = (out[name] ?? 0) + kb("Pss") / 1024;
    anon += kb("Pss_Anon") / 1024;
    rss += kb("Rss") / 1024;
  }
  out.total = Object.values(out).reduce((a, b) => a + b, 0);
  out.anonPss = anon;
  out.rss = rss;
  return out;
}

// Starts the program and answers its exec_ms once the first page has loaded and, when `idle`,
// its tree's memory after that long idle.
function runOnce(program, args, idle = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, PARVEL_TIMING: "1" }, stdio: ["ignore", "ignore", "pipe"] });
    let seen = "";
    let loaded = false;
    const limit = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${program}: no load-finished line within 60 s`));
    }, 60000);
    child.stderr.on("data", async (data) => {
      seen += data.toString();
      const match = /load-finished exec_ms=(\d+)/.exec(seen);
      if (!match || loaded) return;
      loaded = true;
      clearTimeout(limit);
      let memory = null;
      if (idle > 0) {
        await sleep(idle);
        memory = pssTree(child.pid);
      }
      child.once("exit", () => resolve({ ms: Number(match[1]), memory }));
      child.kill("SIGTERM");
    });
    child.once("error", reject);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (n) => Number(n.toFixed(3));
const app = () => [process.env.PARVEL_BIN, []];
const minimal = () => [process.env.PARVEL_MINIMAL_VIEW, [process.env.PARVEL_WEB_DIR]];

const times = { app: [], minimal: [] };
// A first start of each warms the file cache; it is not counted.
await runOnce(...app());
await runOnce(...minimal());
for (let round = 0; round < ROUNDS; round++) {
  times.app.push((await runOnce(...app())).ms);
  times.minimal.push((await runOnce(...minimal())).ms);
}
const memory = { app: [], minimal: [] };
for (let round = 0; round < MEMORY_ROUNDS; round++) {
  memory.app.push((await runOnce(...app(), IDLE_MS)).memory);
  memory.minimal.push((await runOnce(...minimal(), IDLE_MS)).memory);
}
// The round with the median total, with its parts.
const medianTree = (trees) => {
  const total = median(trees.map((t) => t.total));
  const tree = trees.find((t) => t.total === total);
  return Object.fromEntries(Object.entries(tree).map(([k, v]) => [k, fixed(v)]));
};
const appMemory = medianTree(memory.app);
const minimalMemory = medianTree(memory.minimal);
const medianOf = (trees, key) => fixed(median(trees.map((t) => t[key])));
const report = {
  idleAnonPssMB: { app: medianOf(memory.app, "anonPss"), minimalView: medianOf(memory.minimal, "anonPss"), ratio: fixed(medianOf(memory.app, "anonPss") / medianOf(memory.minimal, "anonPss")), target: "<= 1.05" },
  idleRssMB: { app: medianOf(memory.app, "rss"), minimalView: medianOf(memory.minimal, "rss"), ratio: fixed(medianOf(memory.app, "rss") / medianOf(memory.minimal, "rss")), target: "(watch)" },
  loadFinishedMs: { app: median(times.app), minimalView: median(times.minimal), ratio: fixed(median(times.app) / median(times.minimal)), target: "<= 1.05" },
  idlePssMB: { app: appMemory, minimalView: minimalMemory, ratio: fixed(appMemory.total / minimalMemory.total), target: "<= 1.05" },
  raw: { times, memory },
};
console.log(JSON.stringify(report, null, 2));
writeFileSync(join(ARTIFACTS, "startup-bench.json"), JSON.stringify(report, null, 2));
