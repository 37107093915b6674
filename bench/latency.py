#!/usr/bin/env python3
"""Input latency: a real key, button or pointer event at the display server to the callback of
the program that gets it, for the module, raw SDL of the same version and GLFW.

  bench/latency.py BIN_DIR [--quick] [--sdl3.4 MODULE_FILE SDL_LIB_DIR] [--only x11|sway]

On an Xvfb of its own (input through XTest) and on a headless sway of its own (a virtual
keyboard and pointer), the injector (kiv_latency_xinject, kiv_latency_wlinject) stamps
CLOCK_MONOTONIC just before it hands each event to the server; the window program stamps the
same clock in its callback (bench/latency_probe.h); the stamps meet in a page of shared memory.
The programs take turns in rounds, each round in another order, one window at a time, so that
every ratio comes from one run on the same machine state. Per program and input kind: p50, p90
and p99 of the latency, CPU time and voluntary context switches (its wake-ups) per event from
getrusage, and a burst of 1,000 events (time from the stamp before the first to the last
callback, how many arrived; for keys, the taps whose release never came). Then all programs sit
idle together: CPU time and wake-ups over 10 s.

Goals, the module against raw SDL of the same version: p50 and CPU per event at most 1.10x,
idle wake-ups equal. Exits 1 when the module misses one.

SDL 3.4: the same two programs run on the SDL given by --sdl3.4 (LD_LIBRARY_PATH), the module
being the file built against it. KIV_BENCH_LISTENER_DELAY_US=N in the environment makes the
module's host spin N µs in its listener before it stamps: the rows must then go red.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from footprint import start_xvfb  # noqa: E402  (an Xvfb on a free display)

GOAL_P50 = 1.10
GOAL_CPU = 1.10
KINDS = ("key", "button", "motion")
SWAY_SIZE = (1280, 800)
RED, GREEN, RESET = ("\033[31m", "\033[32m", "\033[0m") if sys.stdout.isatty() else ("", "", "")


class Program:
    def __init__(self, name, argv, env=None, peer_of=None, expect_version=None):
        self.name = name
        self.argv = argv
        self.env = env or {}
        self.peer_of = peer_of  # the raw SDL program this one is held against
        self.expect_version = expect_version  # "3.2", "3.4": the SDL it must find itself on
        self.latency = {k: [] for k in KINDS}
        self.usage = {k: [0, 0, 0] for k in KINDS}  # cpu ns, voluntary, involuntary
        self.events = {k: 0 for k in KINDS}
        self.bursts = {k: [] for k in KINDS}  # (events, first, second, last ns)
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

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            answer = self.proc.stdout.readline()
            if not answer:
                raise RuntimeError("the injector ended")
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
    """A display server with an injector; runs window programs on it."""

    def __init__(self, env, injector_argv, work):
        self.env = env
        self.work = work
        self.injector = Injector(injector_argv, env, os.path.join(work, "programs.log"))
        self.pages = 0

    def new_page(self):
        self.pages += 1
        path = os.path.join(self.work, f"page{self.pages}")
        with open(path, "wb") as f:
            f.truncate(self.injector.page_size)
        return path

    def start(self, program, page):
        env = dict(self.env, KIV_LATENCY_PAGE=page, **program.env)
        return subprocess.Popen(program.argv, env=env, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.work, "programs.log"), "a"))

    @staticmethod
    def end(proc):
        # The injector has asked it to end; SIGTERM is SDL's quit, for one that waits still.
        try:
            proc.wait(timeout=0.4)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def measure(self, program, samples, burst):
        page = self.new_page()
        proc = self.start(program, page)
        try:
            lines = self.injector.command(f"measure {page} {samples} {burst}")
        finally:
            self.end(proc)
            os.unlink(page)
        for words in lines:
            if words[0] == "version":
                program.version = int(words[1])
            elif words[0] == "latency":
                program.latency[words[1]] += [int(x) for x in words[2:]]
                program.events[words[1]] += len(words) - 2
            elif words[0] == "usage":
                for i in range(3):
                    program.usage[words[1]][i] += int(words[2 + i])
            elif words[0] == "burst":
                program.bursts[words[1]].append(tuple(int(x) for x in words[2:6]))

    def idle(self, programs, seconds):
        pages = [self.new_page() for _ in programs]
        procs = [self.start(p, page) for p, page in zip(programs, pages)]
        try:
            lines = self.injector.command(f"idle {seconds} {' '.join(pages)}")
        finally:
            for proc in procs:
                self.end(proc)
            for page in pages:
                os.unlink(page)
        for program, words in zip(programs, lines):
            program.idle = tuple(int(x) for x in words[1:5])

    def close(self):
        self.injector.close()


def run_rounds(session, programs, rounds, samples, burst, idle_seconds):
    for r in range(rounds):
        order = programs[r % len(programs):] + programs[:r % len(programs)]
        if r % 2:
            order.reverse()
        for program in order:
            session.measure(program, samples, burst)
    session.idle(programs, idle_seconds)


# ---------------------------------------------------------------------------------------------
# Servers

def start_sway(work):
    """sway headless as "nobody" (it will not run as root) in a runtime folder of its own:
    (process, environment for clients), as tests/support/sway.cpp starts it."""
    rt = tempfile.mkdtemp(prefix="kiv-latency-sway-", dir=work)
    with open(os.path.join(rt, "config"), "w") as f:
        f.write(f"output HEADLESS-1 resolution {SWAY_SIZE[0]}x{SWAY_SIZE[1]} scale 1\n"
                "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
                "mouse_warping none\nxwayland disable\n")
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
    proc = subprocess.Popen(argv, env=env, stdout=open(os.path.join(work, "sway.log"), "w"), stderr=subprocess.STDOUT)
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        sockets = [n for n in os.listdir(rt) if n.startswith("wayland-") and not n.endswith(".lock")]
        if sockets:
            time.sleep(0.2)  # listening by now
            client = dict(env, XDG_RUNTIME_DIR=rt, WAYLAND_DISPLAY=sockets[0])
            return proc, client
        time.sleep(0.05)
    stop(proc)
    raise RuntimeError("sway did not start (see its log)")


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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


def print_table(title, programs, rounds, samples):
    print(f"{title}: {rounds} rounds x {samples} events per kind and program, in turns")
    header = (f"{'':<22}{'p50':>7}{'p90':>7}{'p99':>7}{'lost':>5}{'CPU/ev':>8}{'wake/ev':>8}"
              f"{'burst ms':>10}  {'arrived':<11}{'taps lost':<10}")
    for kind in KINDS:
        print(f"  {kind + ' (µs)':<20}" + header[22:])
        for p in programs:
            r = kind_row(p, kind)
            lat = "".join(f"{r[q]:>7.0f}" if q in r else f"{'-':>7}" for q in ("p50", "p90", "p99"))
            cpu = f"{r['cpu']:>8.1f}" if r.get("cpu") is not None else f"{'-':>8}"
            wakes = f"{r['wakes']:>8.2f}" if r.get("wakes") is not None else f"{'-':>8}"
            burst = f"{r['burst_ms']:>10.1f}" if "burst_ms" in r else f"{'-':>10}"
            arrived = f"{span(r['arrived'])}/{r['burst_events']}" if "arrived" in r else "-"
            taps = f"{span(r['taps_lost'])}/{r['burst_events'] // 2}" if "taps_lost" in r else ""
            print(f"  {p.name:<20}{lat}{r['lost']:>5}{cpu}{wakes}{burst}  {arrived:<11}{taps:<10}")
    print(f"  {'idle':<20}{'CPU µs/s':>12}{'wake-ups/s':>12}")
    for p in programs:
        if p.idle:
            ns, cpu, voluntary, _ = p.idle
            print(f"  {p.name:<20}{cpu / ns * 1e6:>12.1f}{voluntary / ns * 1e9:>12.1f}")


def print_goals(programs, idle_seconds):
    """The module against raw SDL of the same version; the number of goals missed."""
    missed = 0
    for module in programs:
        raw = module.peer_of
        if raw is None:
            continue
        print(f"  {module.name} / {raw.name}:")
        for kind in KINDS:
            m, r = kind_row(module, kind), kind_row(raw, kind)
            for what, goal, unit in (("p50", GOAL_P50, "µs"), ("cpu", GOAL_CPU, "µs CPU")):
                ratio = m[what] / r[what] if m.get(what) and r.get(what) else None
                v = verdict(ratio, goal)
                missed += ratio is None or ratio > goal
                shown = f"{ratio:.3f}" if ratio is not None else "-"
                print(f"    {kind:<7}{'p50' if what == 'p50' else 'CPU/event':<10}{shown:>7}  goal <= {goal:.2f}  {v:<6}"
                      f"  ({m.get(what, 0):.1f} vs {r.get(what, 0):.1f} {unit})")
        if module.idle and raw.idle:
            wm, wr = module.idle[2], raw.idle[2]
            # Equal: the same count, give or take the tick that a run's ends may cut.
            equal = abs(wm - wr) <= max(1, round(0.02 * wr))
            missed += not equal
            print(f"    idle   wake-ups {wm:>5} vs {wr:<5} in {idle_seconds:g} s  goal: equal  "
                  f"{GREEN + 'ok' + RESET if equal else RED + 'MISSED' + RESET}")
    return missed


# ---------------------------------------------------------------------------------------------

def programs_for(bin_dir, sdl34, wayland):
    raw32 = Program("raw SDL 3.2", [f"{bin_dir}/kiv_latency_sdl"], expect_version="3.2")
    mod32 = Program("module on SDL 3.2", [f"{bin_dir}/kiv_latency_module", f"{bin_dir}/libkivui-sdl3.so"],
                    peer_of=raw32, expect_version="3.2")
    programs = [raw32, mod32]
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
    rounds, samples, idle_seconds = (2, 60, 3) if args["quick"] else (3, 150, 10)
    programs = programs_for(bin_dir, args["sdl34"], wayland)
    server = None
    try:
        if wayland:
            server, env = start_sway(work)
            env = {k: v for k, v in env.items() if k != "DISPLAY"}
            injector = [f"{bin_dir}/kiv_latency_wlinject", str(SWAY_SIZE[0]), str(SWAY_SIZE[1])]
        else:
            server, display = start_xvfb()
            env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
            env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="disabled:")
            injector = [f"{bin_dir}/kiv_latency_xinject"]
        env["LP_NUM_THREADS"] = "0"  # Mesa's software GL, when SDL takes it for the one frame: no worker threads
        session = Session(env, injector, work)
        try:
            run_rounds(session, programs, rounds, samples, 1000, idle_seconds)
        finally:
            session.close()
    finally:
        if server is not None:
            stop(server)
    check_versions(programs)
    print_table(label, programs, rounds, samples)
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
        print("SDL 3.4 rows skipped: build-sdl3.4 is not built (./x build --sdl3.4)")
    print("\nlatency: server-side injection stamp to the program's callback; CPU and wake-ups (voluntary context "
          "switches) from getrusage of the program, per event; 'lost': events whose callback never came.")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
