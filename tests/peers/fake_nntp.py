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
  flood, drip the steps of fake_steps.py (endless and trickling replies)
  on P => R   a rule for serve: a command that starts with P (empty: any) is answered with R
              (Python escapes decoded, so one rule may send a whole data block) and CR LF; the
              first rule that matches counts
  serve N MS  answer each further command by the rules until QUIT (the script then goes on) or
              until the client closes; a command no rule matches is a mismatch, and so is a
              client still asking after N commands or MS milliseconds, which is then cut off
After the last step the client must close without sending anything more. Exit status 0 when the
client did exactly what the script says, 1 (with the reason on stderr) otherwise. Every line the
client sent is written to SCRIPT.seen, one a line, for the test to read.
"""
import codecs
import socket
import sys
import time

from fake_steps import play_shared

STEP_TIMEOUT = 10.0


class Mismatch(Exception):
    pass


class Conn:
    def __init__(self, sock, seen):
        self.sock = sock
        self.buf = b""
        self.seen = seen
        self.closed = False

    def send(self, data):
        """Sends data; an error on the way means the client has closed, and nothing more is
        sent. The lines it sent before are still read, so a step that waits for one more
        fails."""
        if self.closed:
            return
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True

    def readline(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            except OSError:
                data = b""
            if not data:
                if self.buf:
                    raise Mismatch("client closed in mid-line after %r" % self.buf)
                return b""
            self.buf += data
        line, _, self.buf = self.buf.partition(b"\n")
        if not line.endswith(b"\r"):
            raise Mismatch("line without CR LF: %r" % line)
        self.seen.write(line[:-1] + b"\n")
        self.seen.flush()
        return line[:-1]

    def expect_close(self, timeout):
        line = self.readline(timeout)
        if line is None:
            raise Mismatch("client neither closed nor sent anything within %.0f s" % timeout)
        if line != b"":
            raise Mismatch("unexpected command %r" % line)


def serve(conn, rules, limit, ms):
    deadline = time.monotonic() + ms / 1000.0
    for _ in range(limit):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Mismatch("client still asking after %d ms" % ms)
        line = conn.readline(min(left, STEP_TIMEOUT))
        if line is None:
            raise Mismatch("no command within %.1f s while served" % min(left, STEP_TIMEOUT))
        if line in (b"", b"QUIT"):
            return
        for prefix, reply in rules:
            if line.startswith(prefix):
                conn.send(reply)
                if conn.closed:
                    return
                break
        else:
            raise Mismatch("unexpected command %r" % line)
    raise Mismatch("client still asking after %d commands" % limit)


def play(conn, steps):
    rules = []
    for step in steps:
        if step.startswith(">> "):
            conn.send(codecs.escape_decode(step[3:].encode("utf-8"))[0])
        elif step.startswith("> ") or step == ">":
            conn.send(step[2:].encode("utf-8") + b"\r\n")
        elif step.startswith("< "):
            want = step[2:].encode("utf-8")
            got = conn.readline(STEP_TIMEOUT)
            if got is None:
                raise Mismatch("expected %r, client sent nothing" % want)
            if got != want:
                raise Mismatch("expected %r, got %r" % (want, got) if got else "expected %r, client closed" % want)
        elif step == "close":
            return
        elif step == "silent":
            conn.expect_close(3 * STEP_TIMEOUT)
            return
        elif step.startswith("sleep "):
            time.sleep(int(step[6:]) / 1000.0)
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


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        steps = f.read().split("\n")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    listener.settimeout(STEP_TIMEOUT)
    try:
        sock, _ = listener.accept()
    except socket.timeout:
        print("fake_nntp: no connection", file=sys.stderr)
        return 1
    listener.close()
    with open(sys.argv[1] + ".seen", "wb") as seen:
        try:
            play(Conn(sock, seen), steps)
        except Mismatch as e:
            print("fake_nntp: %s" % e, file=sys.stderr)
            return 1
        finally:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
