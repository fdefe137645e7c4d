// The invoke transport in the real web view against plain asset fetches. Run by run-e2e.sh (own
// display, bus).
//   node run-bench.mjs

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { ARTIFACTS, Driver } from "../../tests/e2e/lib/driver.mjs";

const fixed = (n) => Number(n.toFixed(3));

const driver = await Driver.start();
const page = await driver.session();
await page.ready();
const timing = await page.executeAsync(`const { run } = await import("/bench/bench.js"); return run();`);
await page.close();
await driver.stop();

const mibps = (ms) => fixed(1 / (ms / 1000));
const report = {
  smallRoundTripMs: { invoke: fixed(timing.smallInvoke.median), fetch: fixed(timing.smallFetch.median), ratio: fixed(timing.smallInvoke.median / timing.smallFetch.median), target: "<= 1.2" },
  mibDownloadMiBps: { invoke: mibps(timing.mibDownload.median), fetch: mibps(timing.mibFetch.median), ratio: fixed(timing.mibFetch.median / timing.mibDownload.median), target: ">= 0.8" },
  mibUploadMiBps: { invoke: mibps(timing.mibUpload.median), fetch: mibps(timing.mibFetch.median), ratio: fixed(timing.mibFetch.median / timing.mibUpload.median), target: ">= 0.8" },
  raw: timing,
};
console.log(JSON.stringify(report, null, 2));
writeFileSync(join(ARTIFACTS, "shell-bench.json"), JSON.stringify(report, null, 2));
