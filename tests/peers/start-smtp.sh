#!/usr/bin/env bash
# Starts the SMTP sink (tests/peers/smtp_sink.py, a real aiosmtpd server) on 127.0.0.1:38474,
# unless something already answers there with an SMTP greeting. Messages it accepts are stored in
# ${TMPDIR:-/tmp}/quillsweep-peers-<uid>/smtp/mail (one JSON file each); recipients at
# "refused.test" are refused with 550. Exits 0 once the port answers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
port=38474
state=${TMPDIR:-/tmp}/quillsweep-peers-$(id -u)/smtp
PY=/usr/bin/python3
mkdir -p "$state/mail"

greets() {
  "$PY" - "$1" <<'PYEOF'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3)
    ok = s.makefile("rb").readline().startswith(b"220")
    s.sendall(b"QUIT\r\n")
    s.close()
except OSError:
    ok = False
sys.exit(0 if ok else 1)
PYEOF
}

if greets "$port"; then
  exit 0
fi
if ! "$PY" -c 'import aiosmtpd' 2>/dev/null; then
  bash "$here/../../scripts/install-deps"
fi
setsid "$PY" "$here/smtp_sink.py" "$port" "$state/mail" >"$state/sink.log" 2>&1 </dev/null &
echo $! >"$state/sink.pid"
for _ in $(seq 1 100); do
  if greets "$port"; then
    exit 0
  fi
  sleep 0.1
done
echo "start-smtp: nothing answers on port $port; output:" >&2
cat "$state/sink.log" >&2 || true
exit 1
