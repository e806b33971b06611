#!/usr/bin/env python3
"""What playing a file's times costs flowmote-record: frames per second on a monthly winds
file played at --time all --steps-per-time K against the same file at one time, with the
same scene (map view, PNG frames). Runs are interleaved; it prints the load, the minimum and
median frames per second of each, and the ratio of the medians. It starts its own Xvfb when
there is no display, as the recorder does.

    /usr/bin/python3 docs/winds_example.py /tmp/winds.cdf
    python3 bench/playback_speed.py --field /tmp/winds.cdf [--build build] [--repeat 5]
        [--frames 120] [--count 100000] [--size 512x512] [--steps-per-time 5]

The goal: played, at least 0.9 of the frames per second of one time."""

import argparse
import os
import re
import statistics
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def frames_per_second(recorder, args, times):
    with tempfile.TemporaryDirectory() as out:
        command = [recorder, "--field", os.path.abspath(args.field), "--vars", args.vars,
                   *times, "--top", "--count", str(args.count), "--frames", str(args.frames),
                   "--size", args.size, "--out", out]
        result = subprocess.run(command, cwd=os.path.dirname(recorder), capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise SystemExit("flowmote-record failed:\n" + result.stdout + result.stderr)
        seconds = float(re.search(r" in ([0-9.]+) s$", result.stdout.strip()).group(1))
        return args.frames / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--field", required=True)
    parser.add_argument("--vars", default="UWND,VWND")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--size", default="512x512")
    parser.add_argument("--steps-per-time", default="5")
    args = parser.parse_args()
    recorder = os.path.join(args.build, "bin", "flowmote-record")
    runs = {"one time": [], "played": []}
    for _ in range(args.repeat):
        runs["one time"].append(frames_per_second(recorder, args, ["--time", "0"]))
        runs["played"].append(frames_per_second(
            recorder, args, ["--time", "all", "--steps-per-time", args.steps_per_time]))
    print("load: " + open("/proc/loadavg").read().strip())
    for name, fps in runs.items():
        print("%-9s frames/s: min %.2f, median %.2f (%s)" % (
            name, min(fps), statistics.median(fps), " ".join("%.2f" % f for f in fps)))
    print("played / one time (medians): %.3f" % (statistics.median(runs["played"]) /
                                                 statistics.median(runs["one time"])))


if __name__ == "__main__":
    main()
