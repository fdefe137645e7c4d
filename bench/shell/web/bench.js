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

export async function run() {
  const upload = new Uint8Array(MIB);
  crypto.getRandomValues(upload.subarray(0, 65536));
  const result = {};
  result.smallFetch = await samples(async () => expectLength(await (await fetch("/bench/small.txt")).arrayBuffer(), 6), 21, 100, 100);
  result.smallInvoke = await samples(() => invoke("take_links"), 21, 100, 100);
  result.mibFetch = await samples(async () => expectLength(await (await fetch("/bench/mebibyte.bin")).arrayBuffer(), MIB), 11, 8, 5);
  result.mibDownload = await samples(async () => expectLength(await invoke("test_source", { size: MIB }), MIB), 11, 8, 5);
  result.mibUpload = await samples(async () => {
    if ((await invoke("test_sink", upload, { headers: { "x-id": "1" } })) !== MIB) throw new Error("short upload");
  }, 11, 8, 5);
  return result;
}
