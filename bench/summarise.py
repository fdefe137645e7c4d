"""The ratios of every benchmark's results, as a table and as summary.json.

usage: summarise.py RESULTS_DIR  (the folder scripts/bench.sh fills)
"""

import json
import re
import sys
from pathlib import Path


def shell(results, rows):
    report = json.loads((results / "shell-bench.json").read_text())
    for key, label in [("smallRoundTripMs", "invoke round trip (ms)"),
                       ("mibDownloadMiBps", "invoke 1 MiB download (MiB/s)"),
                       ("mibUploadMiBps", "invoke 1 MiB upload (MiB/s)")]:
        r = report[key]
        rows.append((label, r["invoke"], "plain fetch", r["fetch"], r["ratio"], r["target"]))


def startup(results, rows):
    report = json.loads((results / "startup-bench.json").read_text())
    r = report["loadFinishedMs"]
    rows.append(("exec to first page loaded (ms)", r["app"], "minimal window", r["minimalView"],
                 r["ratio"], r["target"]))
    m = report["idlePssMB"]
    rows.append(("idle memory, process tree (MB)", m["app"]["total"], "minimal window",
                 m["minimalView"]["total"], m["ratio"], m["target"]))
    for key, label in [("idleAnonPssMB", "idle anonymous PSS, process tree (MB)"),
                       ("idleRssMB", "idle RSS, process tree (MB)")]:
        r = report[key]
        rows.append((label, r["app"], "minimal window", r["minimalView"], r["ratio"], r["target"]))


def whole_path(results, rows):
    report = json.loads((results / "whole-path-bench.json").read_text())
    for f in report["figures"]:
        spread = "-".join(str(s) for s in f["spread"])
        failed = f" ({f['failed']} rounds failed)" if f.get("failed") else ""
        rows.append((f"page: {f['name']}", f["bridge"], "engine's own", f["direct"],
                     f"{f['ratio']} [{spread}]", f["target"] + failed))


def http(results, rows):
    line = re.compile(r"^(h1|h2)\s+(download|upload)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)$")
    for text in (results / "http-bench.txt").read_text().splitlines():
        m = line.match(text.strip())
        if m:
            rows.append((f"HTTP {m[1]} {m[2]} (MB/s)", float(m[3]), "curl", float(m[4]),
                         float(m[5]), ">= 0.95"))


def head(results, rows):
    report = json.loads((results / "head-bench.json").read_text())
    # The counter is in seconds per header.
    per_header = {b["run_name"]: b["ns_per_header"] * 1e9 for b in report["benchmarks"]
                  if b.get("aggregate_name") == "median" and "ns_per_header" in b}
    large, small = per_header["response_headers/22000"], per_header["response_headers/10"]
    rows.append(("response head, 22,000 names (ns/header)", round(large, 1), "10 names",
                 round(small, 1), round(large / small, 3), "<= 3 (linear)"))


def socket(results, rows):
    line = re.compile(r"^(round trip|pipelined)\s+bridge\s+([\d.]+) msg/s.*direct ws\s+([\d.]+) "
                      r"msg/s.*ratio ([\d.]+)$")
    for text in (results / "socket-bench.txt").read_text().splitlines():
        m = line.match(text.strip())
        if m:
            target = ">= 0.8" if m[1] == "round trip" else ">= 0.7"
            rows.append((f"WebSocket {m[1]} (msg/s)", float(m[2]), "ws client", float(m[3]),
                         float(m[4]), target))


def dispatch(results, rows):
    report = json.loads((results / "dispatch-bench.json").read_text())
    medians = {b["run_name"]: b["real_time"] for b in report["benchmarks"]
               if b.get("aggregate_name") == "median"}
    rows.append(("command dispatch (ns)", round(medians["dispatch"]), "JSON alone",
                 round(medians["json_alone"]), round(medians["dispatch"] / medians["json_alone"], 3),
                 "(watch)"))


def page_bridge(results, rows):
    report = json.loads((results / "page-bridge-bench.json").read_text())
    medians = {b["run_name"]: b["cpu_time"] for b in report["benchmarks"]
               if b.get("aggregate_name") == "median"}
    for name, label in [("by_scheme", "invoke through the page bridge by the scheme (ns CPU)"),
                        ("by_message", "invoke through the page bridge by message (ns CPU)")]:
        rows.append((label, round(medians[name]), "dispatch alone", round(medians["dispatch_alone"]),
                     round(medians[name] / medians["dispatch_alone"], 3), "(watch)"))


def main():
    results = Path(sys.argv[1])
    rows = []
    for part in (shell, startup, whole_path, http, head, socket, dispatch, page_bridge):
        try:
            part(results, rows)
        except (OSError, KeyError, ValueError) as error:
            print(f"{part.__name__}: no figures ({error})", file=sys.stderr)
    header = ("figure", "ours", "baseline", "theirs", "ratio", "target")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)))
    summary = [dict(zip(header, row)) for row in rows]
    (results / "summary.json").write_text(json.dumps(summary, indent=2) + "\n")
    print(f"written: {results / 'summary.json'}")


if __name__ == "__main__":
    main()
