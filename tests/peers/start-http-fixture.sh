#!/usr/bin/env bash
# Starts the fixture HTTP server (tests/peers/http_fixture.py) on 127.0.0.1:38471 unless something
# already answers there. Exits 0 once the port answers.
set -euo pipefail
port=${QS_HTTP_FIXTURE_PORT:-38471}
here=$(cd "$(dirname "$0")" && pwd)
state=${TMPDIR:-/tmp}/quillsweep-peers-$(id -u)
mkdir -p "$state"

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether the server serves a marked path (/m/MARK/...), which the tests that read their own
# requests use: a server started from an older tree does not.
marks() {
  local status
  status=$( (exec 3<>"/dev/tcp/127.0.0.1/$1" &&
    printf 'GET /m/start-check/page/hello.txt HTTP/1.0\r\n\r\n' >&3 && head -n 1 <&3) 2>/dev/null) || return 1
  [[ $status == HTTP/1.?" 200 "* ]]
}

if answers "$port"; then
  if marks "$port"; then
    exit 0
  fi
  echo "start-http-fixture: the server on port $port is an older one that serves no marked paths;" \
    "stop it (pid in $state/http-fixture.pid) and run this again" >&2
  exit 1
fi
setsid /usr/bin/python3 "$here/http_fixture.py" "$port" >"$state/http-fixture.log" 2>&1 </dev/null &
echo $! >"$state/http-fixture.pid"
for _ in $(seq 1 100); do
  if answers "$port"; then
    exit 0
  fi
  sleep 0.1
done
echo "start-http-fixture: nothing answers on port $port; log:" >&2
cat "$state/http-fixture.log" >&2 || true
exit 1
