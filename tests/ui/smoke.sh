#!/bin/bash
# Starts the real program on a private X display, waits for its window, takes a screenshot and
# checks the window title. Usage: smoke.sh PROGRAM OUTPUT_DIR
set -u
program=$1
outdir=$2
work=$(mktemp -d /tmp/qs-smoke-XXXXXX)
xpid=
ppid=
cleanup() {
    [ -n "$ppid" ] && kill "$ppid" 2>/dev/null && wait "$ppid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

display=
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=$n
        break
    fi
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }

# -noreset: a server that resets when its last client leaves can miss the next one.
Xvfb ":$display" -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

mkdir -p "$work/home"
QUILLSWEEP_HOME="$work/home" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
ppid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quillsweep$' 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
    echo "no window titled Quillsweep appeared"
    cat "$work/program.log"
    exit 1
fi
title=$(xdotool getwindowname "$window")
sleep 1 # let the panes paint
mkdir -p "$outdir"
import -window root "$outdir/smoke.png"
if [ "$title" != "Quillsweep" ]; then
    echo "window title is '$title'"
    exit 1
fi
if [ ! -s "$outdir/smoke.png" ]; then
    echo "no screenshot"
    exit 1
fi
kill -0 "$ppid" 2>/dev/null || { echo "the program ended early"; cat "$work/program.log"; exit 1; }
echo "window $window titled '$title'; screenshot $outdir/smoke.png"
exit 0
