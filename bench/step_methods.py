#!/usr/bin/env python3
"""What the step's methods cost against the plain step, on the same machine in one run.

Runs flowmote-bench (1,000,000 particles by default) once per method and field, round after
round, the methods interleaved so that all see the same machine, and prints for each the
smallest and the median step_ns_min over the rounds, and the ratio of each method's smallest
to the plain step's (nearest sampling, Euler) on the same field. The fastest form the
processor runs is used for every method. The processor and the load are printed with it.

    python3 bench/step_methods.py [--build build] [--rounds 5] [--count 1000000]
                                  [--steps 10] [--threads 1] [--field PATH ...]

The default fields are the 64^3 demo field vortex_spiral and, when given with --field, any
other (for example a 128^3 one: flowmote-field generate DIR --size 128 --field vortex_spiral).
The goals: --sample linear at most 2 times the plain step, --sample linear --integrator
rk4 at most 6 times, both on one thread (--threads 1, the default here; the bench's own
default is every core)."""

import argparse
import os
import statistics
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
METHODS = [("nearest", "euler"), ("linear", "euler"), ("nearest", "rk2"), ("linear", "rk2"),
           ("nearest", "rk4"), ("linear", "rk4")]


def processor():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    except OSError:
        return "unknown"
    for line in out.splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def bench_values(bench, arguments, code):
    """Runs flowmote-bench with `arguments` (and --code CODE when given); its "key: value"
    lines as a dict. Ends the script with the bench's output when it fails."""
    command = [bench] + arguments + (["--code", code] if code else [])
    result = subprocess.run(command, cwd=os.path.dirname(bench), capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("flowmote-bench failed:\n" + result.stdout)
    return dict(line.split(": ", 1) for line in result.stdout.splitlines() if ": " in line)


def step_ns(bench, field, method, args, code):
    values = bench_values(bench, ["--field", field, "--count", str(args.count), "--steps",
                                  str(args.steps), "--sample", method[0], "--integrator",
                                  method[1], "--threads", str(args.threads)], code)
    return float(values["step_ns_min"]), values["code"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=1000000)
    parser.add_argument("--steps", type=int, default=10)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--field", action="append", default=[])
    parser.add_argument("--code", action="append", default=[],
                        help="a step form to compare (default: the fastest the processor runs)")
    args = parser.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bin", "flowmote-bench")
    fields = ["../data/gslib/vortex_spiral.gslib"] + [os.path.abspath(f) for f in args.field]

    print(f"processor: {processor()}; load at start: {load()}")
    codes = args.code or [""]
    times = {(f, c, m): [] for f in fields for c in codes for m in METHODS}
    ran = {}
    for _ in range(args.rounds):
        for field in fields:
            for code in codes:
                for method in METHODS:
                    value, ran[code] = step_ns(bench, field, method, args, code)
                    times[(field, code, method)].append(value)
    print(f"load at end: {load()}; {args.count} particles, {args.steps} steps, {args.rounds} "
          f"rounds on {args.threads} thread(s); "
          f"ns a particle, min / median of step_ns_min, and the min over the "
          f"plain step's min")
    for field in fields:
        for code in codes:
            print(f"{field} (code: {ran[code]})")
            base = min(times[(field, code, METHODS[0])])
            for method in METHODS:
                values = times[(field, code, method)]
                print(f"  {method[0]:8} {method[1]:6} {min(values):8.2f} / "
                      f"{statistics.median(values):8.2f}   x{min(values) / base:5.2f}")


if __name__ == "__main__":
    main()
