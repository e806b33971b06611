#!/usr/bin/env python3
"""Frame budget of the real program under Xvfb, split by phase, at every particle count.

Builds build-profile (FLOWMOTE_FRAME_PROFILE=ON: each phase ends with glFinish and every
frame prints its phase times on standard error), starts the program from its bin folder,
keeps each particle count for a number of frames, presses "n" to go to the next one, and
writes the per-frame table (CSV), the medians and a stacked-bar plot (PNG, gnuplot).

    python3 bench/frame_budget.py [--frames N] [--out docs]

Run it through scripts/with-xvfb.sh when there is no display."""

import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-profile")
PHASES = ["step", "draw", "decorations", "status", "swap"]
COUNTS = [100000, 500000, 1000000, 500, 5000, 50000]  # start, then each "n"


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DFLOWMOTE_FRAME_PROFILE=ON", "-DFLOWMOTE_TESTS=OFF",
                    "-DFLOWMOTE_BENCHMARKS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count())], check=True,
                   stdout=subprocess.DEVNULL)


def find_window(pid):
    for _ in range(150):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                              "--name", "^Flowmote$"], capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.2)
    raise SystemExit("no Flowmote window")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=12, help="frames kept per count")
    parser.add_argument("--skip", type=int, default=3, help="frames dropped after each switch")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    build()
    os.makedirs(args.out, exist_ok=True)

    process = subprocess.Popen([os.path.join(BUILD, "bin", "flowmote")], cwd=os.path.join(BUILD, "bin"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    window = find_window(process.pid)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    rows = []
    seen = {c: 0 for c in COUNTS}
    current = COUNTS[0]
    index = 0
    for line in process.stderr:
        if not line.startswith("frame,"):
            continue
        fields = line.strip().split(",")
        count = int(fields[1])
        if count != current:
            continue
        seen[count] += 1
        if seen[count] > args.skip:
            rows.append([count] + [float(v) for v in fields[2:]])
        if seen[count] >= args.skip + args.frames:
            index += 1
            if index == len(COUNTS):
                break
            current = COUNTS[index]
            subprocess.run(["xdotool", "key", "--window", window, "n"], check=True)
    subprocess.run(["xdotool", "key", "--window", window, "q"])
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()

    csv_path = os.path.join(args.out, "frame-budget.csv")
    with open(csv_path, "w") as f:
        f.write("particles," + ",".join(p + "_ms" for p in PHASES) + ",status_line_fps\n")
        for row in rows:
            f.write(",".join(str(v) for v in row) + "\n")

    medians_path = os.path.join(args.out, "frame-budget-medians.dat")
    print("%10s %9s %9s %9s %9s %9s %9s" % ("particles", *PHASES, "total"))
    with open(medians_path, "w") as f:
        f.write("# particles " + " ".join(PHASES) + " (median ms)\n")
        for count in sorted(COUNTS):
            mine = [r for r in rows if r[0] == count]
            med = [statistics.median(r[1 + i] for r in mine) for i in range(len(PHASES))]
            f.write(str(count) + " " + " ".join("%.3f" % m for m in med) + "\n")
            print("%10d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f" % (count, *med, sum(med)))

    png_path = os.path.join(args.out, "frame-budget.png")
    total = "($2+$3+$4+$5+$6)"
    script = """
set terminal pngcairo size 1100,480 font ",10"
set output '%(png)s'
set multiplot layout 1,2 title 'Frame time by phase under Xvfb (Mesa llvmpipe), median of %(frames)d frames per count'
set style data histograms
set style histogram rowstacked
set style fill solid 0.85 border -1
set boxwidth 0.7
set grid ytics
set xlabel 'particles'
set key top left
set ylabel 'milliseconds per frame'
plot '%(dat)s' using 2:xtic(1) title 'simulation step', '' using 3 title 'particle pass', \
     '' using 4 title 'boxes and axes', '' using 5 title 'status line', '' using 6 title 'buffer swap'
set ylabel 'share of the frame (%%)'
set yrange [0:100]
unset key
plot '%(dat)s' using (100*$2/%(t)s):xtic(1), '' using (100*$3/%(t)s), \
     '' using (100*$4/%(t)s), '' using (100*$5/%(t)s), '' using (100*$6/%(t)s)
unset multiplot
""" % {"png": png_path, "frames": args.frames, "dat": medians_path, "t": total}
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print("wrote", csv_path, medians_path, png_path)


if __name__ == "__main__":
    sys.exit(main())
