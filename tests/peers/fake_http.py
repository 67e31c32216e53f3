#!/usr/bin/python3
"""Scripted fake HTTP server: replies a real server gives only by mistake (framing that disagrees
with itself, a compressed body nobody asked for, a redirect without its target), one a request.

Usage: fake_http.py SCRIPT
Listens on 127.0.0.1 (a free port, printed as "PORT n" on stdout) and answers one connection per
script line, in order: it reads the request head up to its empty line (each of its lines goes to
SCRIPT.seen, one a line), sends the line's reply and closes the connection. A line is the whole reply with
Python escapes decoded (status line, header lines and the empty line each ended by \\r\\n, then the
body); a line "gzip REPLY" sends the body of REPLY gzip-compressed. Exit status 0 once every reply
was sent, 1 (with the reason on stderr) when a request did not come or came unfinished.
"""
import gzip
import socket
import sys

from fake_steps import Conn, Mismatch, decode, listen, play_script, read_script

STEP_TIMEOUT = 20.0


def reply_bytes(step):
    if not step.startswith("gzip "):
        return decode(step)
    head, sep, body = decode(step[len("gzip "):]).partition(b"\r\n\r\n")
    return head + sep + gzip.compress(body)


def serve(listener, seen, step):
    listener.settimeout(STEP_TIMEOUT)
    try:
        sock, _ = listener.accept()
    except socket.timeout:
        raise Mismatch("no request within %.0f s for %r" % (STEP_TIMEOUT, step[:60]))
    try:
        conn = Conn(sock, seen)
        silence = "request head unfinished within %.0f s" % STEP_TIMEOUT
        line = conn.readline(STEP_TIMEOUT, silence)
        while line:  # the header lines, up to the empty line
            line = conn.readline(STEP_TIMEOUT, silence)
        if line is None:
            raise Mismatch("client closed before the end of its request head")
        conn.send(reply_bytes(step))
    finally:
        sock.close()


def main():
    steps = read_script(sys.argv[1])
    listener = listen(4)

    def play(seen):
        for step in steps:
            serve(listener, seen, step)

    return play_script(sys.argv[1], play, listener)


if __name__ == "__main__":
    sys.exit(main())
