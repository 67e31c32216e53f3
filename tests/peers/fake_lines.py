#!/usr/bin/python3
"""Scripted fake server for line protocols (SMTP, news posting): error replies a real server will
not give on demand.

Usage: fake_lines.py SCRIPT
Listens on 127.0.0.1 (a free port, printed as "PORT n" on stdout), takes one connection (printing
"ACCEPTED" once it has it, for a test that must know a silent server holds the client) and plays
SCRIPT, one step a line:
  > text        send text and CR LF (once a send fails, the client has closed: later sends are
                skipped, and only a later "<" step fails)
  < text        the client must send exactly this line (ended by CR LF); "<" alone: an empty one
  <~ regex      the client must send a line that the regular expression matches in full
  <... text     the client may send any lines, up to and including exactly this one
  close         close the connection at once (the script ends)
  flood, drip, say
                the steps of fake_steps.py (endless and trickling replies, a word to the test)
After the last step the client must close without sending anything more. Exit status 0 when the
client did what the script says, 1 (with the reason on stderr) otherwise. Every line the client
sent is written to SCRIPT.seen, one a line, for the test to read.
"""
import re
import sys

from fake_steps import Conn, Mismatch, listen, play_script, play_shared, read_script

STEP_TIMEOUT = 10.0


def readline(conn):
    """The client's next line as text; None when it closed."""
    line = conn.readline(STEP_TIMEOUT, "client sent nothing within %.0f s" % STEP_TIMEOUT)
    return None if line is None else line.decode("utf-8", "surrogateescape")


def play(conn, steps):
    for step in steps:
        if step.startswith("> ") or step == ">":
            conn.send(step[2:].encode("utf-8") + b"\r\n")
        elif step.startswith("<~ "):
            got = readline(conn)
            if got is None or not re.fullmatch(step[3:], got):
                raise Mismatch("expected /%s/, got %r" % (step[3:], got))
        elif step.startswith("<... "):
            want = step[5:]
            while True:
                got = readline(conn)
                if got is None:
                    raise Mismatch("expected %r at last, client closed" % want)
                if got == want:
                    break
        elif step.startswith("< ") or step == "<":
            got = readline(conn)
            if got != step[2:]:
                raise Mismatch("expected %r, got %r" % (step[2:], got))
        elif step == "close":
            return
        elif play_shared(conn.sock, step):
            pass
        else:
            raise Mismatch("bad script step %r" % step)
    conn.expect_close(STEP_TIMEOUT)


def main():
    steps = read_script(sys.argv[1])
    listener = listen(1)
    listener.settimeout(30)
    sock, _ = listener.accept()
    listener.close()
    print("ACCEPTED", flush=True)
    return play_script(sys.argv[1], lambda seen: play(Conn(sock, seen), steps), sock)


if __name__ == "__main__":
    sys.exit(main())
