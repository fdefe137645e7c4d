// The whole path as the page sees it: the web client's own fetch, WebSocket and invoke in the
// real window against the engine's own fetch and WebSocket (and a bare scheme round trip) in the
// direct view, on the same loopback servers, in alternating rounds. Each figure's ratio is
// bridge ÷ engine's own per round (lower is better), reported as the median with its spread.
// Run by run-e2e.sh (own display, bus, home), under the CPU set scripts/bench.sh picks:
//   PARVEL_DIRECT_VIEW=... node run-whole-path.mjs

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, Driver, waitFor } from "../../tests/e2e/lib/driver.mjs";
import { makeCertificates, startPeer } from "../../tests/support/peers.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const env = (name, fallback) => Number(process.env[name] ?? fallback);
const ROUNDS = env("PARVEL_WHOLE_PATH_ROUNDS", 4);
const params = {
  sequential: env("PARVEL_WHOLE_PATH_SEQUENTIAL", 1000),
  parallelRounds: 20,
  bulkMB: env("PARVEL_WHOLE_PATH_BULK_MB", 100),
  echo: env("PARVEL_WHOLE_PATH_ECHO", 1000),
  pipelined: env("PARVEL_WHOLE_PATH_PIPELINED", 100000),
};
// PARVEL_WHOLE_PATH_ONLY=echo,invoke runs the figures whose names start so, and no others
// (sequential, parallel, download, upload, echo, pipelined, invoke); "http" stands for the HTTP
// figures and "get" for the small GETs.
const ONLY_GROUPS = { http: "sequential,parallel,download,upload", get: "sequential,parallel" };
if (process.env.PARVEL_WHOLE_PATH_ONLY) {
  params.only = process.env.PARVEL_WHOLE_PATH_ONLY.split(",").map((p) => ONLY_GROUPS[p] ?? p).join(",");
}
const LIMIT_MS = 20 * 60 * 1000;

const work = mkdtempSync(join(tmpdir(), "parvel-whole-path-"));
makeCertificates(work);
process.env.PARVEL_PEER_CORS = "1";
const http = await startPeer("http-server.mjs", [work]);
const sockets = await startPeer("socket-server.mjs", [join(work, "server.pem"), join(work, "server.key")]);
const ports = { h1: http.ports.h1, h2: http.ports.h2, ws: sockets.ports.port };
const source = readFileSync(join(here, "whole-path", "figures.js"), "utf8");

async function bridgeRound(driver, binary = undefined) {
  const origins = [`https://127.0.0.1:${ports.h1}`, `https://127.0.0.1:${ports.h2}`, `https://localhost:${ports.ws}`];
  const page = await driver.session(["--api-origin", origins.join(" "), "--ca-file", join(work, "ca.pem")], binary ? { binary } : {});
  try {
    await page.ready();
    // Started, then polled: a round outlasts one WebDriver script's time limit.
    await page.execute(
      `${source}
       const client = { fetch: parvel.fetch, WebSocket: parvel.WebSocket, roundTrip: () => parvel.invoke("desktop_state") };
       window.__wholePath = null;
       wholePathFigures(client, arguments[0]).then(
         (figures) => (window.__wholePath = { figures }),
         (error) => (window.__wholePath = { error: String(error) + "\\n" + error?.stack }));
       return true;`,
      { ...ports, ...params },
    );
    const answer = await waitFor("the bridge round", () => page.execute("return window.__wholePath"), LIMIT_MS, 500);
    if (answer.error) throw new Error(`bridge round: ${answer.error}`);
    return answer.figures;
  } finally {
    await page.close();
  }
}

function directRound() {
  return new Promise((resolve, reject) => {
    const query = new URLSearchParams({ ...ports, ...params }).toString();
    const child = spawn(process.env.PARVEL_DIRECT_VIEW, [join(here, "whole-path"), join(work, "server.pem"), query], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    const limit = setTimeout(() => child.kill("SIGKILL"), LIMIT_MS);
    child.stdout.on("data", (data) => (out += data));
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(limit);
      try {
        const answer = JSON.parse(out);
        if (answer.error) throw new Error(answer.error);
        resolve(answer.figures);
      } catch (error) {
        reject(new Error(`direct round (exit ${code}): ${error.message}: ${out.slice(0, 500)}`));
      }
    });
  });
}

// The scalar figures of a round, in ms (lower is better); NaN where the figure failed. The page's
// clock may step by a whole millisecond: the means are then the finer figures.
const scalars = (f) => ({
  "sequential GET h1 mean": f.sequential_h1?.mean ?? NaN,
  "sequential GET h1 median": f.sequential_h1?.median ?? NaN,
  "sequential GET h1 p99": f.sequential_h1?.p99 ?? NaN,
  "sequential GET h2 mean": f.sequential_h2?.mean ?? NaN,
  "sequential GET h2 median": f.sequential_h2?.median ?? NaN,
  "sequential GET h2 p99": f.sequential_h2?.p99 ?? NaN,
  "50 parallel GETs h1": f.parallel_h1?.median ?? NaN,
  "50 parallel GETs h2": f.parallel_h2?.median ?? NaN,
  [`${params.bulkMB} MB download h1`]: f.download_h1,
  [`${params.bulkMB} MB download h2`]: f.download_h2,
  [`${params.bulkMB} MB upload h1`]: f.upload_h1,
  [`${params.bulkMB} MB upload h2`]: f.upload_h2,
  "WebSocket echo 100 B mean": f.echo?.mean ?? NaN,
  "WebSocket echo 100 B median": f.echo?.median ?? NaN,
  "WebSocket echo 100 B p99": f.echo?.p99 ?? NaN,
  [`${params.pipelined} pipelined 100 B messages`]: f.pipelined ?? NaN,
  "invoke vs bare scheme round trip mean": f.invoke?.mean ?? NaN,
  "invoke vs bare scheme round trip median": f.invoke?.median ?? NaN,
});
const targets = {
  "sequential GET h1 median": "<= 1.3", "sequential GET h2 median": "<= 1.3",
  "sequential GET h1 mean": "<= 1.3", "sequential GET h2 mean": "<= 1.3", "WebSocket echo 100 B mean": "<= 1.3",
  "50 parallel GETs h1": "<= 1.3", "50 parallel GETs h2": "<= 1.3",
  "WebSocket echo 100 B median": "<= 1.3", "WebSocket echo 100 B p99": "<= 1.5",
  "invoke vs bare scheme round trip mean": "<= 1.05",
  "invoke vs bare scheme round trip median": "<= 1.05",
};
const target = (name) => targets[name] ?? (/MB (down|up)load/.test(name) ? "<= 1.0" : /pipelined/.test(name) ? "<= 2" : "(watch)");

// PARVEL_WHOLE_PATH_OTHER names another build of the program (an earlier one, say) that takes
// its turn in every round too, so that two builds are compared within one run.
const OTHER = process.env.PARVEL_WHOLE_PATH_OTHER;
const driver = await Driver.start();
const rounds = [];
try {
  for (let round = 0; round < ROUNDS; round++) {
    // The order turns every round, so a trend in the machine's load falls on each alike.
    const turns = [["bridge", () => bridgeRound(driver)], ["direct", directRound]];
    if (OTHER) turns.push(["other", () => bridgeRound(driver, OTHER)]);
    const result = {};
    for (let i = 0; i < turns.length; i++) {
      const [who, run] = turns[(i + round) % turns.length];
      result[who] = await run();
      await sleep(500);
    }
    rounds.push(result);
    for (const [who, f] of Object.entries(result)) {
      for (const [name, error] of Object.entries(f.errors)) console.error(`round ${round + 1}: ${who} ${name} failed: ${error}`);
      const opened = ["h1", "h2"].map((s) => `${s} ${f[`parallel_${s}`]?.opened?.join(" ") ?? "-"}`).join(", ");
      console.error(`round ${round + 1}: ${who} opened connections in the 50-parallel bursts: ${opened}`);
    }
    console.error(`round ${round + 1}/${ROUNDS} done`);
  }
} finally {
  await driver.stop();
  await http.stop();
  await sockets.stop();
  rmSync(work, { recursive: true, force: true });
}

// Over the rounds where both sides have the figure; `failed` counts the others.
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (n) => (Number.isFinite(n) ? Number(n.toFixed(3)) : null);
function compare(who, name) {
  const both = rounds.filter((r) => Number.isFinite(scalars(r[who])[name]) && Number.isFinite(scalars(r.direct)[name]));
  const bridge = both.map((r) => scalars(r[who])[name]);
  const direct = both.map((r) => scalars(r.direct)[name]);
  const ratios = bridge.map((b, i) => b / direct[i]);
  return {
    failed: rounds.length - both.length,
    name: `${name} (ms)`,
    bridge: fixed(median(bridge)),
    direct: fixed(median(direct)),
    ratio: fixed(median(ratios)),
    spread: [fixed(Math.min(...ratios)), fixed(Math.max(...ratios))],
    target: target(name),
  };
}
// Figures left out by PARVEL_WHOLE_PATH_ONLY are in no round.
const ran = (name) => rounds.some((r) => Object.values(r).some((f) => Number.isFinite(scalars(f)[name])));
const names = Object.keys(scalars(rounds[0].bridge)).filter(ran);
const figures = names.map((name) => compare("bridge", name));
const other = OTHER ? { program: OTHER, figures: names.map((name) => compare("other", name)) } : undefined;
const report = { params, rounds: ROUNDS, cpus: process.env.PARVEL_BENCH_CPUS ?? "(not pinned)", figures, other, raw: rounds };
for (const [i, f] of figures.entries()) {
  const failed = f.failed ? ` (${f.failed} round(s) failed)` : "";
  const o = other?.figures[i];
  const beside = o ? `  | other ${String(o.bridge).padStart(8)} ratio ${o.ratio} [${o.spread.join("–")}]` : "";
  console.log(`${f.name.padEnd(48)} ${String(f.bridge).padStart(9)} ${String(f.direct).padStart(9)}  ratio ${f.ratio} [${f.spread.join("–")}] ${f.target}${failed}${beside}`);
}
writeFileSync(join(ARTIFACTS, "whole-path-bench.json"), JSON.stringify(report, null, 2));
