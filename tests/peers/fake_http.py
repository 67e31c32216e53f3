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

from fake_steps import Conn, Mismatch, decode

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
    with open(sys.argv[1], encoding="utf-8") as f:
        steps = [line.rstrip("\n") for line in f if line.strip()]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    with open(sys.argv[1] + ".seen", "wb") as seen:
        try:
            for step in steps:
                serve(listener, seen, step)
        except Mismatch as e:
            print(str(e), file=sys.stderr)
            return 1
        finally:
            listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
