#!/usr/bin/env python3
"""The module's footprint against raw SDL, on an Xvfb of its own.

  bench/footprint.py BIN_DIR [--quick]

Peak memory: the raw SDL program, the same program with the SDK's base library loaded (what
every host of the SDK carries before it loads a module), the minimal host (load the module, open
the same window, pump, draw the same frames) and the demo host (`kivhost run`), each run a few
times, in turns. While each runs, /proc/<pid>/smaps_rollup is sampled and the full smaps taken
whenever the resident total is the largest seen: that picture, grouped by what owns each
mapping, is the breakdown. The peak of a run is the larger of that total and time(1)'s
high-water mark; each row shows the run with the median peak.

Start-up: wall time from just before the process is started to its first presented frame
(each program prints CLOCK_MONOTONIC then), the raw program against the minimal host, taken
in turns, median of the runs.

Exits 1 when the minimal host misses a goal.
"""
import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time

GOALS = {"memory": 1.15, "startup": 1.10}


def start_xvfb(screen="1280x1024x24"):
    """An Xvfb that picks a free display itself (-displayfd); returns (process, ":N")."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                proc.kill()
                proc.wait()
                raise RuntimeError("Xvfb did not start")
            number += chunk
    return proc, ":" + number.decode().strip()


def stack_pointers(pid):
    """The stack pointer of each thread that sits in a system call (/proc/PID/task/T/syscall)."""
    sps = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                    fields = f.read().split()
                if len(fields) >= 8:
                    sps.append(int(fields[-2], 16))
            except OSError:
                pass
    except OSError:
        pass
    return sps


def parse_smaps(text):
    """[(start, end, name, {field: kB})] for each mapping of an smaps text."""
    maps = []
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        if "-" in parts[0] and not parts[0].endswith(":"):
            start, end = (int(x, 16) for x in parts[0].split("-"))
            maps.append((start, end, parts[5] if len(parts) > 5 else "", {}))
        elif parts[0].endswith(":") and len(parts) >= 2 and maps:
            try:
                maps[-1][3][parts[0][:-1]] = int(parts[1])
            except ValueError:
                pass
    return maps


def group_of(name, start, end, stacks, program):
    base = os.path.basename(name)
    if name == "[heap]":
        return "heap"
    if name == "[stack]" or any(start <= sp < end for sp in stacks):
        return "stacks"
    if base.startswith("libkivui-sdl3"):
        return "module file"
    if base.startswith("libkivbase"):
        return "kivbase"
    if base.startswith("libfmt"):
        return "fmt"
    if base.startswith("libstdc++") or base.startswith("libgcc_s"):
        return "libstdc++ + libgcc_s"
    if base.startswith("libSDL3"):
        return "SDL"
    if name == program:
        return "program"
    if name.startswith("/SYSV"):
        return "framebuffer (X shm)"
    if name == "" or name.startswith("["):
        return "other anonymous"
    return "X11, libc, other system"


GROUPS = ["module file", "kivbase", "fmt", "libstdc++ + libgcc_s", "SDL", "program", "heap", "stacks",
          "other anonymous", "framebuffer (X shm)", "X11, libc, other system"]


def child_of(pid):
    """The one child of `pid` once it has replaced itself with the program (or None)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else None
    except (OSError, ValueError):
        return None


def run_measured(argv, env):
    """Runs argv to its end under /usr/bin/time; returns (peak KiB, largest sampled RSS KiB,
    {group: [rss, private_dirty]}). The peak comes from time(1): a high-water mark read by a
    parent that is itself a large process (this one) would count that parent's pages too, as
    the kernel carries the resident maximum across exec."""
    fd, out = tempfile.mkstemp(prefix="kiv-peak.")
    os.close(fd)
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", out, *argv], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    program = os.path.realpath(argv[0])
    best, best_rss, pid = None, -1, None
    while proc.poll() is None:
        if pid is None:
            pid = child_of(proc.pid)
            try:
                if pid is not None and os.path.realpath(f"/proc/{pid}/exe") != program:
                    pid = None  # forked, not yet exec'd
            except OSError:
                pid = None
        if pid is not None:
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    rss = next(int(line.split()[1]) for line in f if line.startswith("Rss:"))
                if rss > best_rss:
                    stacks = stack_pointers(pid)
                    with open(f"/proc/{pid}/smaps") as f:
                        text = f.read()
                    best, best_rss = (text, stacks), rss
            except (OSError, StopIteration):
                pass
        time.sleep(0.004)
    with open(out) as f:
        lines = f.read().split()
    os.unlink(out)
    if proc.returncode != 0 or not lines:
        raise RuntimeError(f"{' '.join(argv)} ended with {proc.returncode}")
    groups = collections.defaultdict(lambda: [0, 0])
    if best is not None:
        for start, end, name, fields in parse_smaps(best[0]):
            g = groups[group_of(name, start, end, best[1], program)]
            g[0] += fields.get("Rss", 0)
            g[1] += fields.get("Private_Dirty", 0)
    # The kernel's resident counters are per-CPU and summed lazily, so time(1)'s high-water mark
    # can fall short of what smaps saw; the larger of the two is the peak.
    return max(int(lines[-1]), best_rss), best_rss, dict(groups)


def median_runs(cases, runs):
    """Each case run `runs` times, the cases in turns; {key: the run with the median peak}."""
    results = {key: [] for key, *_ in cases}
    for _ in range(runs):
        for key, _, argv, env in cases:
            results[key].append(run_measured(argv, env))
    return {key: sorted(r, key=lambda x: x[0])[len(r) // 2] for key, r in results.items()}


def first_present_ms(argv, env):
    """(wall ms from just before the start to the first present, CPU ms the process used by then)."""
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out, _ = proc.communicate()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "first_present_ns":
            return (int(fields[1]) - t0) / 1e6, int(fields[2]) / 1e6
    raise RuntimeError(f"{' '.join(argv)} presented no frame (exit {proc.returncode})")


def main():
    bin_dir = sys.argv[1]
    quick = "--quick" in sys.argv[2:]
    frames, runs, starts = (120, 1, 15) if quick else (120, 5, 41)
    raw = os.path.join(bin_dir, "kiv_raw_window")
    minimal = os.path.join(bin_dir, "kiv_minimal_host")
    kivhost = os.path.join(bin_dir, "kivhost")
    kivbase = os.path.join(bin_dir, "libkivbase.so")
    os.sync()  # pages the linker just wrote would count as dirty until written back

    xvfb, display = start_xvfb()
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "LD_PRELOAD")}
        env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="disabled:")
        with_base = dict(env, LD_PRELOAD=kivbase)
        cases = [
            ("raw", "raw SDL", [raw, str(frames)], env),
            ("base", "raw + kivbase", [raw, str(frames)], with_base),
            ("minimal", "minimal host", [minimal, str(frames)], env),
            ("demo", "kivhost run", [kivhost, "run", "--quiet", "--frames", str(frames)], env),
        ]
        measured = median_runs(cases, runs)
        startup = {"raw": [], "minimal": []}
        for i in range(starts):
            order = ("raw", "minimal") if i % 2 == 0 else ("minimal", "raw")
            for side in order:
                startup[side].append(first_present_ms([raw if side == "raw" else minimal, "1"], env))
    finally:
        xvfb.terminate()
        xvfb.wait()

    missed = 0
    raw_peak = measured["raw"][0]
    print(f"{'footprint, Xvfb':<44}{'raw':>10}{'host':>10}{'ratio':>8}{'goal':>7}  verdict / notes")

    def row(name, raw_value, value, goal, note="", counts=True):
        nonlocal missed
        ratio = value / raw_value
        verdict = ("ok" if ratio <= goal else "MISSED") if counts else "reference"
        missed += verdict == "MISSED"
        print(f"{name:<44}{raw_value:>10.0f}{value:>10.0f}{ratio:>8.3f}{goal:>7.2f}  {verdict} {note}")

    row("peak RSS, minimal host (KiB)", raw_peak, measured["minimal"][0], GOALS["memory"],
        f"{frames} frames, median of {runs} runs")
    row("peak RSS, demo host kivhost run (KiB)", raw_peak, measured["demo"][0], GOALS["memory"],
        "the demo's own features included")
    row("peak RSS, raw + kivbase loaded (KiB)", raw_peak, measured["base"][0], GOALS["memory"],
        "the SDK's base library alone, no module", counts=False)
    wall = {side: [w for w, _ in runs_] for side, runs_ in startup.items()}
    cpu = {side: statistics.median(c for _, c in runs_) for side, runs_ in startup.items()}
    r, m = statistics.median(wall["raw"]), statistics.median(wall["minimal"])
    row("start-up to first present, minimal (ms)", r, m, GOALS["startup"],
        f"median of {starts} each, in turns; fastest {min(wall['raw']):.1f} / {min(wall['minimal']):.1f} ms; "
        f"CPU time by then {cpu['raw']:.1f} / {cpu['minimal']:.1f} ms = {cpu['minimal'] / cpu['raw']:.3f}")

    print("\nbreakdown at the largest sampled RSS, KiB resident / private dirty (smaps):")
    keys = [key for key, *_ in cases]
    header = "".join(f"{label:>17}" for _, label, *_ in cases)
    print(f"{'':<24}{header}{'min-raw':>9}{'min-base':>9}")

    def line(name, cells):
        print(f"{name:<24}" + "".join(f"{c[0]:>9} /{c[1]:>5}" for c in cells) +
              f"{cells[2][0] - cells[0][0]:>+9}{cells[2][0] - cells[1][0]:>+9}")

    for g in GROUPS:
        cells = [measured[k][2].get(g, [0, 0]) for k in keys]
        if any(c[0] for c in cells):
            line(g, cells)
    line("total sampled", [[sum(v[0] for v in measured[k][2].values()), sum(v[1] for v in measured[k][2].values())]
                           for k in keys])
    print("min-raw: the minimal host over the raw program; min-base: over the raw program with kivbase loaded,")
    print("that is what the module and the code it runs add to a process that already has the SDK's base library.")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
