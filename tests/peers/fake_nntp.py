#!/usr/bin/python3
"""Scripted fake NNTP server for the client's error paths.

Usage: fake_nntp.py SCRIPT
Listens on 127.0.0.1 (a free port, printed as "PORT n" on stdout), takes one connection and plays
SCRIPT, one step a line:
  > text      send text and CR LF
  >> text     send text with Python escapes (\\r, \\n, \\x00...) decoded, nothing added
              (once a send fails, the client has closed: later sends are skipped, and only a
              later "<" step fails)
  < text      the client must send exactly this line, ended by CR LF
  close       close the connection at once (the script ends)
  silent      say nothing; the client must close without sending anything
  sleep ms    pause
  hold NAME   wait until the test makes the file SCRIPT.NAME (FakeLineServer::Release), for a
              test that must act while the client waits; a minute at most, then a mismatch
  flood, drip, say
              the steps of fake_steps.py (endless and trickling replies, a word to the test)
  on P => R   a rule for serve: a command that starts with P (empty: any) is answered with R
              (Python escapes decoded, so one rule may send a whole data block) and CR LF; the
              first rule that matches counts
  serve N MS  answer each further command by the rules until QUIT (the script then goes on) or
              until the client closes (what it sent before it closed must match the rules too);
              a command no rule matches is a mismatch, and so is a client still asking after N
              commands or MS milliseconds, which is then cut off
After the last step the client must close without sending anything more. Exit status 0 when the
client did exactly what the script says, 1 (with the reason on stderr) otherwise. Every line the
client sent is written to SCRIPT.seen, one a line, for the test to read.

A script whose first step is "sessions" takes every connection that comes, each playing the rest of
the script on a thread of its own, and prints "ACCEPTED" for each as it takes it; it ends once no
session is open and none came for IDLE_END seconds. The lines of all sessions go to SCRIPT.seen.
"""
import codecs
import os
import socket
import sys
import threading
import time

from fake_steps import Conn, Mismatch, play_shared

STEP_TIMEOUT = 10.0
IDLE_END = 2.0
HOLD_LIMIT = 60.0
SCRIPT = ""


def serve(conn, rules, limit, ms):
    deadline = time.monotonic() + ms / 1000.0
    # The line after the limit is read too: a QUIT or a close there is what a client that asked
    # exactly limit times does.
    for answered in range(limit + 1):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Mismatch("client still asking after %d ms" % ms)
        wait = min(left, STEP_TIMEOUT)
        line = conn.readline(wait, "no command within %.1f s while served" % wait)
        if line is None or line == b"QUIT":
            return
        if answered == limit:
            break
        reply = rule(rules, line)
        if reply is None:
            raise Mismatch("unexpected command %r" % line)
        conn.send(reply)
        if conn.closed:
            # What the client sent before it closed must still match the rules.
            while line is not None:
                line = conn.readline(STEP_TIMEOUT, "client neither closed nor sent anything")
                if line not in (None, b"QUIT") and rule(rules, line) is None:
                    raise Mismatch("unexpected command %r" % line)
            return
    raise Mismatch("client still asking after %d commands" % limit)


def rule(rules, line):
    """The reply of the first rule that matches line; None when none does."""
    for prefix, reply in rules:
        if line.startswith(prefix):
            return reply
    return None


def play(conn, steps):
    rules = []
    for step in steps:
        if step.startswith(">> "):
            conn.send(codecs.escape_decode(step[3:].encode("utf-8"))[0])
        elif step.startswith("> ") or step == ">":
            conn.send(step[2:].encode("utf-8") + b"\r\n")
        elif step.startswith("< "):
            want = step[2:].encode("utf-8")
            got = conn.readline(STEP_TIMEOUT, "expected %r, client sent nothing" % want)
            if got is None:
                raise Mismatch("expected %r, client closed" % want)
            if got != want:
                raise Mismatch("expected %r, got %r" % (want, got))
        elif step == "close":
            return
        elif step == "silent":
            conn.expect_close(3 * STEP_TIMEOUT)
            return
        elif step.startswith("sleep "):
            time.sleep(int(step[6:]) / 1000.0)
        elif step.startswith("hold "):
            deadline = time.monotonic() + HOLD_LIMIT
            while not os.path.exists(SCRIPT + "." + step[5:]):
                if time.monotonic() > deadline:
                    raise Mismatch("not released from %r within %.0f s" % (step[5:], HOLD_LIMIT))
                time.sleep(0.01)
        elif step.startswith("on ") and " => " in step:
            prefix, _, reply = step[3:].partition(" => ")
            rules.append((prefix.encode("utf-8"), codecs.escape_decode(reply.encode("utf-8"))[0] + b"\r\n"))
        elif step.startswith("serve "):
            limit, ms = step[6:].split()
            serve(conn, rules, int(limit), int(ms))
        elif play_shared(conn.sock, step):
            pass
        elif step.strip():
            raise Mismatch("bad script step %r" % step)
    conn.expect_close(STEP_TIMEOUT)


def play_and_close(sock, seen, steps):
    """Plays steps on the connection and closes it; the mismatch, or None."""
    try:
        play(Conn(sock, seen), steps)
        return None
    except Mismatch as e:
        return str(e)
    finally:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


class SharedSeen:
    """SCRIPT.seen written by several sessions, a whole line at a time."""

    def __init__(self, seen):
        self.seen = seen
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.seen.write(data)

    def flush(self):
        with self.lock:
            self.seen.flush()


def play_sessions(listener, steps, seen_path):
    failures = []
    sessions = []
    last_end = [time.monotonic()]
    ended = threading.Lock()

    def session(sock, seen):
        failure = play_and_close(sock, seen, steps)
        if failure:
            failures.append(failure)
        with ended:
            last_end[0] = time.monotonic()

    with open(seen_path, "wb") as file:
        seen = SharedSeen(file)
        listener.settimeout(0.1)
        started = time.monotonic()
        while True:
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                now = time.monotonic()
                if not sessions and now - started > STEP_TIMEOUT:
                    failures.append("no connection")
                    break
                with ended:
                    idle = now - last_end[0]
                if sessions and not any(t.is_alive() for t in sessions) and idle >= IDLE_END:
                    break
                continue
            print("ACCEPTED", flush=True)
            thread = threading.Thread(target=session, args=(sock, seen))
            thread.start()
            sessions.append(thread)
    listener.close()
    for failure in failures:
        print("fake_nntp: %s" % failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    global SCRIPT
    SCRIPT = sys.argv[1]
    with open(sys.argv[1], encoding="utf-8") as f:
        steps = f.read().split("\n")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64 if steps[0] == "sessions" else 1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    if steps[0] == "sessions":
        return play_sessions(listener, steps[1:], sys.argv[1] + ".seen")
    listener.settimeout(STEP_TIMEOUT)
    try:
        sock, _ = listener.accept()
    except socket.timeout:
        print("fake_nntp: no connection", file=sys.stderr)
        return 1
    listener.close()
    with open(sys.argv[1] + ".seen", "wb") as seen:
        failure = play_and_close(sock, seen, steps)
    if failure:
        print("fake_nntp: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
