#!/usr/bin/env python3
"""Input latency: a real key, button or pointer event at the display server to the callback of
the program that gets it, for the module, raw SDL of the same version and GLFW.

  bench/latency.py BIN_DIR [--quick] [--sdl3.4 MODULE_FILE SDL_LIB_DIR] [--only x11|sway]

On an Xvfb of its own (input through XTest) and on a headless sway of its own (a virtual
keyboard and pointer), the injector (kiv_latency_xinject, kiv_latency_wlinject) stamps
CLOCK_MONOTONIC just before it hands each event to the server; the window program stamps the
same clock in its callback (bench/latency_probe.h); the stamps meet in a page of shared memory.
Every program runs at once, each window in a place of its own; the injector turns to one after
the other in short blocks, each block in the next rotation of the order, so that the load other
work puts on the machine weighs on all of them alike and every ratio comes from one run. Per
program and input kind: p50, p90 and p99 of the latency, CPU time and voluntary context switches
(its wake-ups) per event from getrusage, and a burst of 1,000 events (time from the stamp before
the first to the last callback, how many arrived; for keys, the taps whose release never came).
Then all programs sit idle together: CPU time and wake-ups over 10 s. A second copy of raw SDL
3.2 is measured as a control: its ratios to the first show the run's noise.

Goals, the module against raw SDL of the same version, as the median of the ratios of
neighbouring blocks: p50 and CPU per event at most 1.10x, idle wake-ups equal. Exits 1 when the
module misses one.

SDL 3.4: the same two programs run on the SDL given by --sdl3.4 (LD_LIBRARY_PATH), the module
being the file built against it. KIV_BENCH_LISTENER_DELAY_US=N in the environment makes the
module's host spin N µs in its listener before it stamps: the rows must then go red.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from footprint import start_xvfb  # noqa: E402  (an Xvfb on a free display)

GOAL_P50 = 1.10
GOAL_CPU = 1.10
KINDS = ("key", "button", "motion")
NAME = 24  # the width of the program column
SWAY_SIZE = (1920, 1080)  # six places of 640 x 540, as on x11
RED, GREEN, RESET = ("\033[31m", "\033[32m", "\033[0m") if sys.stdout.isatty() else ("", "", "")


class Program:
    def __init__(self, name, argv, env=None, peer_of=None, expect_version=None, control=False):
        self.name = name
        self.control = control  # a second copy of its peer: its ratios show the run's noise, no goal
        self.argv = argv
        self.env = env or {}
        self.peer_of = peer_of  # the raw SDL program this one is held against
        self.expect_version = expect_version  # "3.2", "3.4": the SDL it must find itself on
        self.latency = {k: [] for k in KINDS}
        self.usage = {k: [0, 0, 0] for k in KINDS}  # cpu ns, voluntary, involuntary
        self.events = {k: 0 for k in KINDS}
        self.bursts = {k: [] for k in KINDS}  # (events, first, second, last ns)
        self.blocks = []  # per block of samples: {kind: (median latency ns, CPU ns per event)}
        self.idle = None  # (ns, cpu ns, voluntary, involuntary)
        self.version = None


def version_text(v):
    return f"{v // 1000000}.{v // 1000 % 1000}.{v % 1000}"


class Injector:
    """The injector process: one command at a time, its answer lines up to "done"."""

    def __init__(self, argv, env, log):
        self.log = log
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(log, "a"), text=True)
        first = self.proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "ready":
            self.close()
            raise RuntimeError(f"{argv[0]} did not start: {' '.join(first)}")
        self.page_size = int(first[1])

    def command(self, line, timeout=60):
        # A server that stops answering would hold the injector for ever: it is ended then.
        watchdog = threading.Timer(timeout, self.proc.kill)
        watchdog.start()
        try:
            return self._command(line)
        finally:
            watchdog.cancel()

    def _command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            answer = self.proc.stdout.readline()
            if not answer:
                raise RuntimeError(f"the injector ended during '{line}'")
            answer = answer.strip()
            if answer == "done":
                return out
            if answer.startswith("error"):
                raise RuntimeError(answer)
            out.append(answer.split())

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Session:
    """A display server with an injector, and the window programs on it, all running at once."""

    def __init__(self, env, injector_argv, work, window_places=None):
        self.env = env
        self.work = work
        self.injector = Injector(injector_argv, env, os.path.join(work, "programs.log"))
        self.window_places = window_places  # pid -> (x, y) to point at, where the compositor places windows
        self.pages = {}
        self.procs = {}

    def start(self, programs):
        for n, program in enumerate(programs):
            page = os.path.join(self.work, f"page{n}")
            with open(page, "wb") as f:
                f.truncate(self.injector.page_size)
            self.pages[program] = page
            env = dict(self.env, KIV_LATENCY_PAGE=page, **program.env)
            self.procs[program] = subprocess.Popen(program.argv, env=env, stdout=subprocess.DEVNULL,
                                                   stderr=open(os.path.join(self.work, "programs.log"), "a"))
        for n, program in enumerate(programs):
            for words in self.injector.command(f"place {self.pages[program]} {n}"):
                program.version = int(words[1])
        self.places = self.window_places({self.procs[p].pid: p for p in programs}) if self.window_places else {}

    def focus(self, program):
        x, y = self.places.get(program, (-1, -1))
        try:
            self.injector.command(f"focus {self.pages[program]} {x} {y}")
        except RuntimeError as e:
            raise RuntimeError(f"{program.name}: {e}") from None

    def samples(self, program, n):
        self.focus(program)
        block = {}
        for words in self.injector.command(f"samples {self.pages[program]} {n}"):
            kind = words[1]
            if words[0] == "latency":
                values = [int(x) for x in words[2:]]
                program.latency[kind] += values
                program.events[kind] += len(values)
                got = [v for v in values if v >= 0]
                block[kind] = [statistics.median(got) if got else None, None]
            elif words[0] == "usage":
                for i in range(3):
                    program.usage[kind][i] += int(words[2 + i])
                if int(words[2]) >= 0:
                    block[kind][1] = int(words[2]) / n
        program.blocks.append(block)

    def burst(self, program, events):
        self.focus(program)
        for words in self.injector.command(f"burst {self.pages[program]} {events}"):
            program.bursts[words[1]].append(tuple(int(x) for x in words[2:6]))

    def idle(self, programs, seconds):
        lines = self.injector.command(f"idle {seconds} {' '.join(self.pages[p] for p in programs)}")
        for program, words in zip(programs, lines):
            program.idle = tuple(int(x) for x in words[1:5])

    def close(self):
        for program, proc in self.procs.items():
            if proc.poll() is None:
                try:
                    self.injector.command(f"end {self.pages[program]}", timeout=5)
                except (RuntimeError, OSError):
                    pass
        for proc in self.procs.values():
            # Asked to end, it leaves at its next time-out; SIGTERM (SDL's quit) for one that stays.
            try:
                proc.wait(timeout=1)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.injector.close()


def run_rounds(session, programs, blocks, samples, bursts, idle_seconds):
    """Blocks of samples in turns, each block in the next rotation of the order; then the bursts
    in turns; then all programs idle together."""
    session.start(programs)
    for b in range(blocks):
        # Each program takes each place in the order equally often.
        order = programs[b % len(programs):] + programs[:b % len(programs)]
        for program in order:
            session.samples(program, samples)
    for r in range(bursts):
        for program in (programs if r % 2 == 0 else programs[::-1]):
            session.burst(program, 1000)
    time.sleep(0.3)
    session.idle(programs, idle_seconds)


# ---------------------------------------------------------------------------------------------
# Servers

def start_sway(work):
    """sway headless as "nobody" (it will not run as root) in a runtime folder of its own:
    (process, environment for clients), as tests/support/sway.cpp starts it."""
    # Not inside `work`: "nobody" must reach it.
    rt = tempfile.mkdtemp(prefix="kiv-latency-sway-")
    with open(os.path.join(rt, "config"), "w") as f:
        f.write(f"output HEADLESS-1 resolution {SWAY_SIZE[0]}x{SWAY_SIZE[1]} scale 1\n"
                "default_border none\ndefault_floating_border none\nfocus_follows_mouse yes\n"
                "mouse_warping none\nxwayland disable\n"
                # Every window floats at its own size, in the place the benchmark gives it.
                "for_window [title=\"^latency\"] floating enable\n")
    argv = ["env", f"HOME={rt}", f"XDG_RUNTIME_DIR={rt}", "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
            "WLR_RENDERER=pixman", "sway", "-c", os.path.join(rt, "config")]
    if os.geteuid() == 0:
        import pwd
        nobody = pwd.getpwnam("nobody")
        os.chown(rt, nobody.pw_uid, nobody.pw_gid)
        os.chmod(rt, 0o700)
        argv = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
                "--pdeathsig", "TERM", "--"] + argv
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK", "I3SOCK")}
    env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    log = os.path.join(work, "sway.log")
    proc = subprocess.Popen(argv, env=env, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    proc.runtime_dir = rt
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        sockets = [n for n in os.listdir(rt) if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in os.listdir(rt) if n.startswith("sway-ipc.")]
        if sockets and ipc:
            time.sleep(0.2)  # listening by now
            client = dict(env, XDG_RUNTIME_DIR=rt, WAYLAND_DISPLAY=sockets[0], SWAYSOCK=os.path.join(rt, ipc[0]))
            return proc, client
        time.sleep(0.05)
    stop(proc)
    raise RuntimeError("sway did not start: " + open(log).read()[-1500:])


def sway_places(env):
    """A function of {pid: program} (in slot order) that moves each program's window (sway floats
    windows of a fixed size, all in the middle) to a place of its own, as the x11 injector does,
    and gives {program: the middle of its window} once sway's tree shows them there."""
    def places(by_pid):
        for slot, pid in enumerate(by_pid):
            subprocess.run(["swaymsg", f"[pid={pid}] move position {slot % 3 * 640} {slot // 3 * 540}"], env=env,
                           capture_output=True, timeout=8)
        deadline = time.time() + 10
        found = {}
        while time.time() < deadline:
            out = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], env=env, capture_output=True, text=True,
                                 timeout=8).stdout
            found = {}

            def walk(node):
                if node.get("pid") in by_pid:
                    r = node["rect"]
                    found[by_pid[node["pid"]]] = (r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    walk(child)
            walk(json.loads(out))
            if len(set(found.values())) == len(by_pid):
                return found
            time.sleep(0.1)
        raise RuntimeError(f"sway's tree did not show every window in its place: {found}")
    return places


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if getattr(proc, "runtime_dir", None):
        shutil.rmtree(proc.runtime_dir, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The table

def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def kind_row(program, kind):
    got = [v for v in program.latency[kind] if v >= 0]
    n = program.events[kind]
    row = {"lost": n - len(got)}
    if got:
        row.update(p50=percentile(got, 0.5) / 1e3, p90=percentile(got, 0.9) / 1e3, p99=percentile(got, 0.99) / 1e3)
    cpu, voluntary, _ = program.usage[kind]
    row["cpu"] = cpu / n / 1e3 if n and cpu >= 0 else None
    row["wakes"] = voluntary / n if n and voluntary >= 0 else None
    bursts = program.bursts[kind]
    if bursts:
        row["burst_events"] = bursts[0][0]
        row["burst_ms"] = statistics.median(b[3] for b in bursts) / 1e6
        row["arrived"] = [b[1] + b[2] for b in bursts]
        if kind == "key":
            row["taps_lost"] = [b[0] // 2 - b[2] for b in bursts]
    return row


def span(values):
    lo, hi = min(values), max(values)
    return f"{lo}" if lo == hi else f"{lo}-{hi}"


def verdict(ratio, goal):
    if ratio is None:
        return "-"
    return f"{GREEN}ok{RESET}" if ratio <= goal else f"{RED}MISSED{RESET}"


def print_table(title, programs, blocks, samples):
    print(f"{title}: {blocks} blocks of {samples} events per kind and program, in turns")
    header = (f"{'':<{NAME + 2}}{'p50':>7}{'p90':>7}{'p99':>7}{'lost':>5}{'CPU/ev':>8}{'wake/ev':>8}"
              f"{'burst ms':>10}  {'arrived':<11}{'taps lost':<10}")
    for kind in KINDS:
        print(f"  {kind + ' (µs)':<{NAME}}" + header[NAME + 2:])
        for p in programs:
            r = kind_row(p, kind)
            lat = "".join(f"{r[q]:>7.0f}" if q in r else f"{'-':>7}" for q in ("p50", "p90", "p99"))
            cpu = f"{r['cpu']:>8.1f}" if r.get("cpu") is not None else f"{'-':>8}"
            wakes = f"{r['wakes']:>8.2f}" if r.get("wakes") is not None else f"{'-':>8}"
            burst = f"{r['burst_ms']:>10.1f}" if "burst_ms" in r else f"{'-':>10}"
            arrived = f"{span(r['arrived'])}/{r['burst_events']}" if "arrived" in r else "-"
            arrived += " "
            taps = f"{span(r['taps_lost'])}/{r['burst_events'] // 2}" if "taps_lost" in r else ""
            print(f"  {p.name:<{NAME}}{lat}{r['lost']:>5}{cpu}{wakes}{burst}  {arrived:<11}{taps:<10}")
    print(f"  {'idle':<{NAME}}{'CPU µs/s':>12}{'wake-ups/s':>12}")
    for p in programs:
        if p.idle:
            ns, cpu, voluntary, _ = p.idle
            print(f"  {p.name:<{NAME}}{cpu / ns * 1e6:>12.1f}{voluntary / ns * 1e9:>12.1f}")


def paired_ratio(module, raw, kind, what):
    """The median over the blocks of module / raw in the same block: each block of one program
    lies next to the other's in time, so the machine's load weighs on both sides of each ratio
    alike (what = 0: the median latency, 1: CPU per event)."""
    ratios = []
    for mb, rb in zip(module.blocks, raw.blocks):
        m, r = mb.get(kind, [None, None])[what], rb.get(kind, [None, None])[what]
        if m is not None and r:
            ratios.append(m / r)
    return statistics.median(ratios) if ratios else None


def print_goals(programs, idle_seconds):
    """The module against raw SDL of the same version; the number of goals missed."""
    missed = 0
    for module in programs:
        raw = module.peer_of
        if raw is None:
            continue
        if module.control:
            print(f"  control, {module.name} / {raw.name} (the same program twice: the run's noise, no goal):")
        else:
            print(f"  {module.name} / {raw.name}, the median of the {len(module.blocks)} blocks' ratios:")
        for kind in KINDS:
            m, r = kind_row(module, kind), kind_row(raw, kind)
            for what, goal, label, unit in (("p50", GOAL_P50, "p50", "µs"), ("cpu", GOAL_CPU, "CPU/event", "µs CPU")):
                ratio = paired_ratio(module, raw, kind, 0 if what == "p50" else 1)
                if not module.control:
                    missed += ratio is None or ratio > goal
                shown = f"{ratio:.3f}" if ratio is not None else "-"
                judged = f"goal <= {goal:.2f}  {verdict(ratio, goal):<6}" if not module.control else f"{'':<21}"
                print(f"    {kind:<7}{label:<10}{shown:>7}  {judged}"
                      f"  (all samples: {m.get(what) or 0:.1f} vs {r.get(what) or 0:.1f} {unit})")
        if module.idle and raw.idle:
            wm, wr = module.idle[2], raw.idle[2]
            # Equal: the same count, give or take the tick that a run's ends may cut.
            equal = abs(wm - wr) <= max(1, round(0.02 * wr))
            missed += not equal and not module.control
            judged = (f"goal: equal  {GREEN + 'ok' + RESET if equal else RED + 'MISSED' + RESET}"
                      if not module.control else "")
            print(f"    idle   wake-ups {wm:>5} vs {wr:<5} in {idle_seconds:g} s  {judged}")
    return missed


# ---------------------------------------------------------------------------------------------

def programs_for(bin_dir, sdl34, wayland):
    raw32 = Program("raw SDL 3.2", [f"{bin_dir}/kiv_latency_sdl"], expect_version="3.2")
    mod32 = Program("module on SDL 3.2", [f"{bin_dir}/kiv_latency_module", f"{bin_dir}/libkivui-sdl3.so"],
                    peer_of=raw32, expect_version="3.2")
    again = Program("raw SDL 3.2, again", [f"{bin_dir}/kiv_latency_sdl"], peer_of=raw32, expect_version="3.2",
                    control=True)
    programs = [raw32, mod32, again]
    if sdl34:
        module_file, lib = sdl34
        env = {"LD_LIBRARY_PATH": lib}
        raw34 = Program("raw SDL 3.4", [f"{bin_dir}/kiv_latency_sdl"], env, expect_version="3.4")
        mod34 = Program("module on SDL 3.4", [f"{bin_dir}/kiv_latency_module", module_file], env,
                        peer_of=raw34, expect_version="3.4")
        programs += [raw34, mod34]
    if not wayland and os.path.exists(f"{bin_dir}/kiv_latency_glfw"):
        programs.insert(0, Program("GLFW", [f"{bin_dir}/kiv_latency_glfw"]))
    return programs


def check_versions(programs):
    for p in programs:
        if p.version is None:
            continue
        shown = version_text(p.version)
        if p.name == "GLFW":
            p.name = f"GLFW {shown}"
        elif p.expect_version and not shown.startswith(p.expect_version + "."):
            raise RuntimeError(f"{p.name} ran on SDL {shown}")
        else:
            p.name = p.name.replace(f"SDL {p.expect_version}", f"SDL {shown}")


def run_display(label, bin_dir, args, wayland, work):
    blocks, samples, bursts, idle_seconds = (6, 12, 1, 3) if args["quick"] else (24, 12, 3, 10)
    programs = programs_for(bin_dir, args["sdl34"], wayland)
    server = None
    try:
        if wayland:
            server, env = start_sway(work)
            env = {k: v for k, v in env.items() if k != "DISPLAY"}
            injector = [f"{bin_dir}/kiv_latency_wlinject", str(SWAY_SIZE[0]), str(SWAY_SIZE[1])]
            places = sway_places(env)
        else:
            server, display = start_xvfb("1920x1080x24")
            env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
            env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="disabled:")
            injector = [f"{bin_dir}/kiv_latency_xinject"]
            places = None

        session = Session(env, injector, work, places)
        try:
            run_rounds(session, programs, blocks, samples, bursts, idle_seconds)
        finally:
            session.close()
    finally:
        if server is not None:
            stop(server)
    check_versions(programs)
    print_table(label, programs, blocks, samples)
    return print_goals(programs, idle_seconds)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = os.path.abspath(argv[1])
    args = {"quick": "--quick" in argv, "sdl34": None, "only": None}
    if "--sdl3.4" in argv:
        i = argv.index("--sdl3.4")
        args["sdl34"] = (os.path.abspath(argv[i + 1]), os.path.abspath(argv[i + 2]))
    if "--only" in argv:
        args["only"] = argv[argv.index("--only") + 1]
    delay = os.environ.get("KIV_BENCH_LISTENER_DELAY_US")
    if delay:
        print(f"(the module's host spins {delay} µs in its listener before each stamp: KIV_BENCH_LISTENER_DELAY_US)")
    missed = 0
    work = tempfile.mkdtemp(prefix="kiv-latency-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        displays = []
        if args["only"] in (None, "x11"):
            if os.path.exists(f"{bin_dir}/kiv_latency_xinject") and shutil.which("Xvfb"):
                displays.append(("x11, Xvfb, XTest input", False))
            else:
                print("x11 latency skipped: no kiv_latency_xinject (libxtst-dev) or no Xvfb")
        if args["only"] in (None, "sway"):
            if os.path.exists(f"{bin_dir}/kiv_latency_wlinject") and shutil.which("sway"):
                displays.append(("Wayland, sway headless, virtual keyboard and pointer", True))
            else:
                print("Wayland latency skipped: no kiv_latency_wlinject or no sway")
        for n, (label, wayland) in enumerate(displays):
            if n:
                print()
            try:
                missed += run_display(label, bin_dir, args, wayland, work)
            except RuntimeError as e:
                print(f"{label}: {e}", file=sys.stderr)
                log = os.path.join(work, "programs.log")
                if os.path.exists(log):
                    sys.stderr.write(open(log).read()[-2000:])
                missed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not args["sdl34"]:
        print("SDL 3.4 rows skipped: no build-sdl3.4 (./x build --sdl3.4), or no SDL 3.4 on this machine")
    print("\nlatency: from the stamp before the event is handed to the server to the program's callback; CPU and "
          "wake-ups (voluntary context switches) from getrusage of the program, per event; 'lost': events whose "
          "callback never came. Bursts: 1,000 events as fast as they can be handed over (keys: 500 taps of one key); "
          "'taps lost': taps whose release never came. SDL's x11 back end takes a release that a press of the same "
          "key follows within 2 ms of server time for auto-repeat and drops it; the module passes on what SDL gives.")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
