#!/usr/bin/env bash
# While the test INN holds the fixed ports, start-inn.sh run for another data folder must refuse
# in one line that names the taken port, and touch nothing of the running server.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
QS_INN_DIR=$dir/inn bash "$here/start-inn.sh" >"$dir/out" 2>&1
rc=$?
cat "$dir/out"
if [ "$rc" -ne 1 ] || ! grep -qx 'start-inn: port 11119 is taken by another process.*, not this script.s INN; free it and run again' "$dir/out" ||
  [ "$(wc -l <"$dir/out")" -ne 1 ]; then
  echo "check-inn-taken-port: expected exit 1 and the one line about port 11119, got exit $rc" >&2
  exit 1
fi
