#!/bin/sh
# Stands in for a desktop program (browser, xdg-open, xdg-email) in the tests, so that nothing real
# starts: writes the name it was started under and its arguments, each ended by a NUL, to a new
# file in $QS_ARGV_DIR.
PATH=/usr/bin:/bin
dir=${QS_ARGV_DIR:?QS_ARGV_DIR is not set}
name=$(basename "$0")
out="$dir/$name.$$"
printf '%s\0' "$name" "$@" >"$out.tmp" && mv "$out.tmp" "$out"
