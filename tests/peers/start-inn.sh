#!/usr/bin/env bash
# Starts a private INN for the NNTP tests and seeds it. Idempotent: when both ports answer and the
# running instance holds this script's fixtures, it exits at once.
#
# Fixed loopback ports:
#   11119  innd (127.0.0.1). Readers are sent MODE READER and handed to nnrpd, anonymous access.
#   11120  nnrpd -D with its own readers.conf: every group command needs AUTHINFO USER/PASS,
#          test account "quill" / "sweep-test".
# Groups: quill.test (fixture articles 1-8), quill.test.other (1 article), quill.empty (none),
#         quill.post (receives the posting tests' follow-ups),
#         quill.bench (QS_INN_BENCH_COUNT articles, default 20000).
# Data lives in $QS_INN_DIR (default ${TMPDIR:-/tmp}/quillsweep-inn); nothing under /etc/news is
# changed. Logs: $QS_INN_DIR/log.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
D=${QS_INN_DIR:-${TMPDIR:-/tmp}/quillsweep-inn}
INN_PORT=11119
AUTH_PORT=11120
BENCH_COUNT=${QS_INN_BENCH_COUNT:-20000}
NEWSBIN=/usr/lib/news/bin
PY=/usr/bin/python3

if [ ! -x "$NEWSBIN/innd" ]; then
  bash "$top/scripts/install-deps"
fi

# The stamp ties a running instance to this script, its seeder and fixtures.
stamp=$(cat "$0" "$here/inn_seed.py" "$here"/nntp-fixtures/*.art | sha256sum | cut -c1-16)-$BENCH_COUNT

answers() {
  # Reads the greeting of a port; succeeds on a 2xx greeting.
  "$PY" - "$1" <<'PYEOF'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3)
    ok = s.makefile("rb").readline().startswith(b"20")
    s.sendall(b"QUIT\r\n")
    s.close()
except OSError:
    ok = False
sys.exit(0 if ok else 1)
PYEOF
}

# INN runs as the news user; its files must belong to it.
if [ "$(id -u)" -eq 0 ]; then
  AS_NEWS=(runuser -u news --)
  SUDO=()
else
  AS_NEWS=(sudo -u news)
  SUDO=(sudo)
fi

# Whether a port accepts connections at all, whoever listens.
taken() {
  "$PY" -c 'import socket, sys
try:
    socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3).close()
except OSError:
    sys.exit(1)' "$1"
}

# Whether the process of a pid file is this script's INN: its environment names this configuration.
ours() {
  local pid
  [ -f "$1" ] || return 1
  pid=$(tr -dc '0-9' <"$1")
  [ -n "$pid" ] && "${SUDO[@]}" grep -qz "^INNCONF=$D/etc/inn.conf$" "/proc/$pid/environ" 2>/dev/null
}

if [ -f "$D/seeded" ] && [ "$(cat "$D/seeded")" = "$stamp" ] && ours "$D/run/innd.pid" &&
  ours "$D/run/nnrpd-$AUTH_PORT.pid" && answers $INN_PORT && answers $AUTH_PORT; then
  echo "start-inn: already running (ports $INN_PORT, $AUTH_PORT)"
  exit 0
fi

stop_old() {
  local f pid
  for f in "$D/run/innd.pid" "$D/run/nnrpd-$AUTH_PORT.pid"; do
    [ -f "$f" ] || continue
    pid=$(tr -dc '0-9' <"$f")
    if ours "$f"; then
      # innd stops promptly through its control channel; a signal makes it linger.
      if [ "$f" = "$D/run/innd.pid" ]; then
        "${AS_NEWS[@]}" env INNCONF="$D/etc/inn.conf" "$NEWSBIN/ctlinnd" -s -t 5 shutdown restart >/dev/null 2>&1 ||
          "${SUDO[@]}" kill "$pid" 2>/dev/null || true
      else
        "${SUDO[@]}" kill "$pid" 2>/dev/null || true
      fi
      for _ in $(seq 100); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
      if [ -d "/proc/$pid" ]; then "${SUDO[@]}" kill -9 "$pid" 2>/dev/null || true; fi
    fi
  done
}
stop_old
# What still listens on the fixed ports now is not this script's INN: seeding it would fail later
# for a reason that points nowhere near the port.
for p in $INN_PORT $AUTH_PORT; do
  if taken $p; then
    owner=$(ss -Hltnp "sport = :$p" 2>/dev/null | grep -o 'users:(("[^"]*"' | head -n 1 | cut -d'"' -f2 || true)
    echo "start-inn: port $p is taken by another process${owner:+ ($owner)}, not this script's INN; free it and run again" >&2
    exit 1
  fi
done
"${SUDO[@]}" rm -rf "$D"

started=$(date +%s%N)
mkdir -p "$D"/{etc,db,run,log,tmp,http,filter,spool/{articles,overview,incoming,outgoing,archive}}

# inn.conf: the system's settings, with every path and the network settings replaced.
overrides="pathetc pathdb pathrun pathlog pathtmp pathhttp pathfilter pathspool patharticles pathoverview
pathincoming pathoutgoing patharchive port bindaddress bindaddress6 server nnrpdpostport domain pathhost
artcutoff status timer nnrpdloadlimit htmlstatus logstatus nnrpdcheckart pgpverify docancels maxconnections
organization"
pattern=$(printf '%s\n' $overrides | sed 's/.*/^&:/' | paste -sd'|')
{
  grep -Ev "$pattern" /etc/news/inn.conf || true
  cat <<CONF
pathetc: $D/etc
pathdb: $D/db
pathrun: $D/run
pathlog: $D/log
pathtmp: $D/tmp
pathhttp: $D/http
pathfilter: $D/filter
pathspool: $D/spool
patharticles: $D/spool/articles
pathoverview: $D/spool/overview
pathincoming: $D/spool/incoming
pathoutgoing: $D/spool/outgoing
patharchive: $D/spool/archive
port: $INN_PORT
bindaddress: 127.0.0.1
server: 127.0.0.1
nnrpdpostport: $INN_PORT
domain: example.test
pathhost: quill.example.test
organization: "Quillsweep test server"
artcutoff: 0
status: 0
timer: 0
nnrpdloadlimit: 0
htmlstatus: false
logstatus: false
nnrpdcheckart: false
pgpverify: false
docancels: require-auth
maxconnections: 200
CONF
} >"$D/etc/inn.conf"

cat >"$D/etc/incoming.conf" <<'CONF'
peer ME {
  hostname: "localhost, 127.0.0.1"
  streaming: true
  max-connections: 0
}
CONF
cat >"$D/etc/newsfeeds" <<'CONF'
ME:*::
CONF
cat >"$D/etc/storage.conf" <<'CONF'
method tradspool {
  newsgroups: *
  class: 0
}
CONF
cat >"$D/etc/expire.ctl" <<'CONF'
/remember/:11
*:A:never:never:never
CONF
# Readers handed over by innd: anyone on loopback may read and post.
cat >"$D/etc/readers.conf" <<'CONF'
auth "loopback" {
  hosts: "*"
  default: "<anonymous>"
}
access "loopback" {
  users: "<anonymous>"
  newsgroups: "*"
  access: RPA
}
CONF
# The authenticating reader: no access at all without AUTHINFO USER/PASS.
cat >"$D/etc/readers-auth.conf" <<CONF
auth "account" {
  hosts: "*"
  auth: "ckpasswd -f $D/etc/passwd.test"
}
access "account" {
  users: "quill"
  newsgroups: "*"
  access: RPA
}
CONF
# ckpasswd compares against crypt(3) hashes.
hash=$(openssl passwd -6 -salt quillsweep sweep-test 2>/dev/null ||
  "$PY" -W ignore -c 'import crypt; print(crypt.crypt("sweep-test", "$6$quillsweep"))')
echo "quill:$hash" >"$D/etc/passwd.test"
: >"$D/etc/inn-secrets.conf"
cat >"$D/db/active" <<'CONF'
control 0000000000 0000000001 n
control.cancel 0000000000 0000000001 n
junk 0000000000 0000000001 n
quill.bench 0000000000 0000000001 y
quill.empty 0000000000 0000000001 y
quill.post 0000000000 0000000001 y
quill.test 0000000000 0000000001 y
quill.test.other 0000000000 0000000001 y
CONF
printf 'quill.bench\tBenchmark articles.\nquill.empty\tNo articles.\nquill.post\tFollow-ups posted by the tests.\nquill.test\tFixture articles.\nquill.test.other\tAnother fixture group.\n' >"$D/db/newsgroups"
: >"$D/db/active.times"
: >"$D/db/history"
chmod 640 "$D/etc/passwd.test"
"${SUDO[@]}" chown -R news:news "$D"

export INNCONF=$D/etc/inn.conf
(cd "$D/db" && "${AS_NEWS[@]}" env INNCONF="$INNCONF" "$NEWSBIN/makedbz" -i -o)

"${AS_NEWS[@]}" env INNCONF="$INNCONF" "$NEWSBIN/innd" >"$D/log/innd.out" 2>&1 </dev/null
"${AS_NEWS[@]}" env INNCONF="$INNCONF" setsid "$NEWSBIN/nnrpd" -D -b 127.0.0.1 -p $AUTH_PORT \
  -c "$D/etc/readers-auth.conf" >"$D/log/nnrpd.out" 2>&1 </dev/null &

for _ in $(seq 100); do
  answers $INN_PORT && answers $AUTH_PORT && break
  sleep 0.1
done
if ! answers $INN_PORT || ! answers $AUTH_PORT; then
  echo "start-inn: INN did not come up; see $D/log" >&2
  tail -n 20 "$D"/log/* >&2 || true
  exit 1
fi

"$PY" "$here/inn_seed.py" 127.0.0.1 $INN_PORT "$here/nntp-fixtures" "$BENCH_COUNT"
# Overview data is written as articles arrive; make sure it is on disk before readers look.
"${AS_NEWS[@]}" env INNCONF="$INNCONF" "$NEWSBIN/ctlinnd" -s flush '' || true
echo "$stamp" | "${SUDO[@]}" tee "$D/seeded" >/dev/null
echo "start-inn: running on 127.0.0.1:$INN_PORT and :$AUTH_PORT, seeded in $(( ($(date +%s%N) - started) / 1000000 )) ms"
