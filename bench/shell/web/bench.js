// Runs inside the real web view: the invoke transport against plain fetches of the same bytes
// from the asset scheme, measured in the same run.

import { invoke } from "/desktop/runtime.js";

const MIB = 1 << 20;

// The page's clock is coarse (1 ms), so each sample times a batch of sequential operations.
async function samples(operation, batches, batchSize, warmup) {
  for (let i = 0; i < warmup; i++) await operation();
  const times = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < batchSize; i++) await operation();
    times.push((performance.now() - start) / batchSize);
  }
  times.sort((x, y) => x - y);
  return { median: times[times.length >> 1], p90: times[Math.floor(times.length * 0.9)] };
}

function expectLength(buffer, length) {
  if (buffer.byteLength !== length) throw new Error(`got ${buffer.byteLength} bytes, not ${length}`);
}

// Two operations timed in alternating batches, so that load from elsewhere on the machine falls
// on both alike.
async function paired(a, b, batches, batchSize, warmup) {
  for (let i = 0; i < warmup; i++) {
    await a();
    await b();
  }
  const times = [[], []];
  const stats = (t) => {
    t.sort((x, y) => x - y);
    return { median: t[t.length >> 1], p90: t[Math.floor(t.length * 0.9)] };
  };
  for (let n = 0; n < batches; n++) {
    for (const [k, op] of [a, b].entries()) {
      const start = performance.now();
      for (let i = 0; i < batchSize; i++) await op();
      times[k].push((performance.now() - start) / batchSize);
    }
  }
  return [stats(times[0]), stats(times[1])];
}

export async function run() {
  const upload = new Uint8Array(MIB);
  crypto.getRandomValues(upload.subarray(0, 65536));
  const result = {};
  [result.smallFetch, result.smallInvoke] = await paired(
    async () => expectLength(await (await fetch("/bench/small.txt")).arrayBuffer(), 6),
    () => invoke("take_links"),
    41, 50, 100);
  result.mibFetch = await samples(async () => expectLength(await (await fetch("/bench/mebibyte.bin")).arrayBuffer(), MIB), 11, 8, 5);
  result.mibDownload = await samples(async () => expectLength(await invoke("test_source", { size: MIB }), MIB), 11, 8, 5);
  result.mibUpload = await samples(async () => {
    if ((await invoke("test_sink", upload, { headers: { "x-id": "1" } })) !== MIB) throw new Error("short upload");
  }, 11, 8, 5);
  return result;
}
