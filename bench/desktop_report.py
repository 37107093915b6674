#!/usr/bin/env python3
"""Prints the second half of the module-against-raw-SDL table from desktop_run.sh's results."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import instruction_counts  # noqa: E402  (the event table's reader)

GOALS = {"size": 1.10, "monitors": 1.50, "text6": 1.50, "wake": 1.10}


def read_pairs(path):
    """Lines "<what> <side> <value>" (or "<what> <value>") as {(what, side): value}."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                out[(parts[0], parts[1])] = parts[2:]
            elif len(parts) == 2:
                out[(parts[0], "-")] = parts[1:]
    return out


def main():
    work = sys.argv[1]
    with open(os.path.join(work, "wall.json")) as f:
        wall = {tuple(b["name"].split("/")[:2]): b["real_time"] for b in json.load(f)["benchmarks"]}
    callgrind = [os.path.join(work, n) for n in os.listdir(work) if n.startswith("callgrind.out.")]
    instr = instruction_counts(callgrind)
    allocs = read_pairs(os.path.join(work, "allocations.txt"))
    syscalls = read_pairs(os.path.join(work, "syscalls.txt"))
    wake = read_pairs(os.path.join(work, "wake.txt"))

    print(f"{'path':<34}{'raw':>12}{'module':>12}{'ratio':>8}{'goal':>7}  verdict / notes")
    missed = 0

    def row(name, raw, module, goal, note=""):
        nonlocal missed
        r = module / raw if raw else None
        verdict = "-" if r is None else ("ok" if r <= goal else "MISSED")
        missed += verdict == "MISSED"
        rs = f"{r:8.3f}" if r is not None else "       -"
        print(f"{name:<34}{raw or 0:>12.0f}{module or 0:>12.0f}{rs}{goal:>7.2f}  {verdict} {note}")

    for case, label in (("size", "GetDrawableSize+GetDisplayScale"), ("monitors", "EnumerateMonitors"),
                        ("text6", "text, 6 code points x64")):
        raw, mod = instr.get((case, "raw", "-")), instr.get((case, "pump", "-"))
        wr, wm = wall.get((case, "raw")), wall.get((case, "pump"))
        note = f"wall {wr:.0f}/{wm:.0f} ns = {wm / wr:.3f}" if wr and wm else ""
        a = allocs.get(("alloc", f"{case}/pump"))
        if a:
            note += f"; {a[0]} allocations per call"
        row(f"{label} (Ir)", raw, mod, GOALS[case], note)
    if ("video_running", "-") in allocs:
        print(f"{'':<34}video subsystem held by the driver throughout: "
              f"{'yes' if allocs[('video_running', '-')][0] == '1' else 'NO'} (no cold start)")
    if syscalls:
        raw, mod = (int(syscalls.get(("syscalls", s), ["0"])[0]) for s in ("raw", "pump"))
        extra = (mod - raw) / 20000
        print(f"{'empty pump x20000, system calls':<34}{raw:>12}{mod:>12}{'':>8}{'':>7}  "
              f"{'ok' if extra < 0.01 else 'MISSED'} {extra:+.4f} per pump (start-up included on both sides)")
        missed += extra >= 0.01
    for key, value in wake.items():
        row(f"Wake -> pump return, {key[1]} (us)", float(value[1]), float(value[3]), GOALS["wake"], "median, wall time")
    print("\nIr: callgrind instructions per call; wall time from Google Benchmark; wake on Xvfb.")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
