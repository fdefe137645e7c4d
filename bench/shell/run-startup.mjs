// Start-up and idle memory of the application against the minimal WebKitGTK window on the same
// page. Each is started with PARVEL_TIMING set and its "load-finished" line read from standard
// error; in the memory rounds it is then left idle for a while and the PSS of its process tree
// summed before it is ended. The two take turns, so that load from other work
// falls on both alike. Run by run-e2e.sh (own display, bus, home):
//   PARVEL_MINIMAL_VIEW=... PARVEL_WEB_DIR=... node run-startup.mjs

import { spawn } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const ROUNDS = Number(process.env.PARVEL_STARTUP_ROUNDS ?? 21);
const MEMORY_ROUNDS = Number(process.env.PARVEL_MEMORY_ROUNDS ?? 5);
const IDLE_MS = Number(process.env.PARVEL_IDLE_MS ?? 8000);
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
// the anonymous PSS (of the tree and of each process) and the RSS of the tree, which move less
// with what other processes on the machine map of the same libraries.
function pssTree(root) {
  const table = processes();
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, p] of table) if (p.ppid === tree[i]) tree.push(pid);
  }
  const out = {};
  const anonOf = {};
  let anon = 0;
  let rss = 0;
  for (const pid of tree) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
    const name = table.get(pid)?.comm ?? String(pid);
    out[name] = (out[name] ?? 0) + kb("Pss") / 1024;
    anon += kb("Pss_Anon") / 1024;
    anonOf[name] = (anonOf[name] ?? 0) + kb("Pss_Anon") / 1024;
    rss += kb("Rss") / 1024;
  }
  out.total = Object.values(out).reduce((a, b) => a + b, 0);
  out.anonPss = anon;
  // Which process the anonymous part is in: the window's own, or the engine's two.
  for (const [name, mb] of Object.entries(anonOf)) out[`anonPss ${name}`] = mb;
  out.rss = rss;
  return out;
}

// Starts the program and answers the time from its spawn to its first page loaded, and, when
// `idle`, its tree's memory after that long idle. The time is counted here, from just before
// the spawn to the line's arrival: the exec_ms the line gives counts from the kernel's record of
// the start, which moves in 10 ms ticks, too coarse for a figure of some 200 ms.
function runOnce(program, args, idle = 0) {
  return new Promise((resolve, reject) => {
    const spawned = process.hrtime.bigint();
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
      const ms = Number(process.hrtime.bigint() - spawned) / 1e6;
      loaded = true;
      clearTimeout(limit);
      let memory = null;
      if (idle > 0) {
        await sleep(idle);
        memory = pssTree(child.pid);
      }
      child.once("exit", () => resolve({ ms, memory }));
      child.kill("SIGTERM");
    });
    child.once("error", reject);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (n) => Number(n.toFixed(3));
const app = () => [process.env.PARVEL_BIN, []];
const minimal = () => [process.env.PARVEL_MINIMAL_VIEW, [process.env.PARVEL_WEB_DIR]];
// PARVEL_STARTUP_OTHER names another build of the program (an earlier one, say) that takes its
// turn in every round too, so that two builds are compared within one run.
const OTHER = process.env.PARVEL_STARTUP_OTHER;
const programs = { app, minimal, ...(OTHER ? { other: () => [OTHER, []] } : {}) };
const who = Object.keys(programs);

// The order turns every round, so a trend in the machine's load, or a start that profits from
// the one before it, falls on each alike. Start-up is noisy on a shared machine: many short
// rounds, each a pair, and the figure is the median of the pairs' ratios with their spread.
const times = Object.fromEntries(who.map((w) => [w, []]));
const memory = Object.fromEntries(who.map((w) => [w, []]));
// A first start of each warms the file cache; it is not counted.
for (const w of who) await runOnce(...programs[w]());
for (let round = 0; round < ROUNDS; round++) {
  for (let i = 0; i < who.length; i++) {
    const w = who[(i + round) % who.length];
    times[w].push((await runOnce(...programs[w]())).ms);
  }
}
for (let round = 0; round < MEMORY_ROUNDS; round++) {
  for (let i = 0; i < who.length; i++) {
    const w = who[(i + round) % who.length];
    memory[w].push((await runOnce(...programs[w](), IDLE_MS)).memory);
  }
}
// The round with the median total, with its parts.
const medianTree = (trees) => {
  const total = median(trees.map((t) => t.total));
  const tree = trees.find((t) => t.total === total);
  return Object.fromEntries(Object.entries(tree).map(([k, v]) => [k, fixed(v)]));
};
const medianOf = (trees, key) => fixed(median(trees.map((t) => t[key])));
// Program `w` against the minimal view: the medians, the median of the rounds' ratios and their
// spread.
function paired(w, values, base) {
  const ratios = values.map((v, i) => v / base[i]);
  return {
    [w]: fixed(median(values)),
    minimalView: fixed(median(base)),
    ratio: fixed(median(ratios)),
    spread: [fixed(Math.min(...ratios)), fixed(Math.max(...ratios))],
    // Less moved by one slow start that lands in a pair.
    ratioOfMedians: fixed(median(values) / median(base)),
  };
}
function figures(w) {
  const anon = (trees) => trees.map((t) => t.anonPss);
  const rss = (trees) => trees.map((t) => t.rss);
  const appMemory = medianTree(memory[w]);
  const minimalMemory = medianTree(memory.minimal);
  return {
    idleAnonPssMB: { ...paired(w, anon(memory[w]), anon(memory.minimal)), target: "<= 1.05" },
    idleRssMB: { ...paired(w, rss(memory[w]), rss(memory.minimal)), target: "(watch)" },
    loadFinishedMs: { ...paired(w, times[w], times.minimal), target: "<= 1.05" },
    idlePssMB: { [w]: appMemory, minimalView: minimalMemory, ratio: fixed(appMemory.total / minimalMemory.total), target: "<= 1.05" },
  };
}
const report = { rounds: ROUNDS, memoryRounds: MEMORY_ROUNDS, ...figures("app"), other: OTHER ? { program: OTHER, ...figures("other") } : undefined, raw: { times, memory } };
console.log(JSON.stringify({ ...report, raw: undefined }, null, 2));
writeFileSync(join(ARTIFACTS, "startup-bench.json"), JSON.stringify(report, null, 2));
