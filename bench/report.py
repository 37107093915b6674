#!/usr/bin/env python3
"""Prints the pump's cost as a ratio to raw SDL: wall time, then callgrind instructions."""
import json
import re
import sys

GOALS = {"key": 1.10, "text": 1.5, "motion": 1.25}


def wall_times(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        # "key/raw/64", "empty/pump", "wake/raw/iterations:300/manual_time"
        parts = b["name"].split("/")
        batch = parts[2] if len(parts) > 2 and parts[2].isdigit() else "-"
        times[(parts[0], parts[1], batch)] = b["real_time"]  # ns per batch
    return times


def instruction_counts(paths):
    counts = {}
    for path in paths:
        desc, total = None, None
        with open(path) as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (\S+) reps=(\d+)", line)
                if m:
                    desc = (m.group(1), int(m.group(2)))
                m = re.match(r"(?:summary|totals): (\d+)", line)
                if m:
                    total = int(m.group(1))
        if desc and total is not None:
            kind, mode, batch = desc[0].split("/")
            counts[(kind, mode, "-" if batch == "0" else batch)] = total / desc[1]
    return counts


def ratio(table, kind, batch):
    raw, pump = table.get((kind, "raw", batch)), table.get((kind, "pump", batch))
    if not raw or pump is None:
        return None, raw, pump
    return pump / raw, raw, pump


def main():
    wall = wall_times(sys.argv[1])
    instr = instruction_counts(sys.argv[2:])
    rows = [(k, b) for k in ("key", "motion", "text") for b in ("1", "64", "1024")]
    rows += [("empty", "-"), ("wake", "-")]
    print(f"{'case':<8}{'batch':>6}{'raw ns':>12}{'pump ns':>12}{'wall x':>8}"
          f"{'raw Ir':>12}{'pump Ir':>12}{'Ir x':>8}{'goal':>7}  verdict")
    missed = 0
    for kind, batch in rows:
        wr, wraw, wpump = ratio(wall, kind, batch)
        ir, iraw, ipump = ratio(instr, kind, batch)
        goal = GOALS.get(kind)
        verdict = ""
        if goal is not None and ir is not None:
            verdict = "ok" if ir <= goal else "MISSED"
            missed += verdict == "MISSED"
        def fmt(v, spec):
            width = int(spec.split(".")[0])
            return format(v, spec) if v is not None else "-".rjust(width)
        print(f"{kind:<8}{batch:>6}{fmt(wraw, '12.0f')}{fmt(wpump, '12.0f')}{fmt(wr, '8.3f')}"
              f"{fmt(iraw, '12.0f')}{fmt(ipump, '12.0f')}{fmt(ir, '8.3f')}"
              f"{fmt(goal, '7.2f') if goal else '':>7}  {verdict}")
    print("\nns and Ir are per batch (push + drain), Ir counted by callgrind; wake is the latency"
          " from the push\nto the end of the wait on another thread, in wall time only.")
    if not instr:
        print("no instruction counts: valgrind is not installed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
