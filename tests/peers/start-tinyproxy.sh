#!/usr/bin/env bash
# Starts tinyproxy on 127.0.0.1:38472 with a private configuration that asks for Basic
# authentication (user "qsuser", password "s3cret"), unless something already answers there.
# Exits 0 once the port answers.
set -euo pipefail
port=${QS_TINYPROXY_PORT:-38472}
state=${TMPDIR:-/tmp}/quillsweep-peers-$(id -u)/tinyproxy
mkdir -p "$state"

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if answers "$port"; then
  exit 0
fi
bin=$(command -v tinyproxy || echo /usr/bin/tinyproxy)
cat >"$state/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 60
MaxClients 20
LogFile "$state/tinyproxy.log"
LogLevel Info
PidFile "$state/tinyproxy.pid"
Allow 127.0.0.1
BasicAuth qsuser s3cret
DisableViaHeader Yes
CONF
setsid "$bin" -d -c "$state/tinyproxy.conf" >"$state/stdout.log" 2>&1 </dev/null &
for _ in $(seq 1 100); do
  if answers "$port"; then
    exit 0
  fi
  sleep 0.1
done
echo "start-tinyproxy: nothing answers on port $port; output:" >&2
cat "$state/stdout.log" "$state/tinyproxy.log" >&2 || true
exit 1
