#!/usr/bin/python3
"""Scripted fake HTTP server: replies a real server gives only by mistake (framing that disagrees
with itself, a compressed body nobody asked for, a redirect without its target), one a request.

Usage: fake_http.py SCRIPT
Listens on 127.0.0.1 (a free port, printed as "PORT n" on stdout) and answers one connection per
script line, in order: it reads the request head up to its empty line (each of its lines goes to
SCRIPT.seen, one a line), sends the line's reply and closes the connection. A line is the whole reply with
Python escapes decoded (status line, header lines and the empty line each ended by \\r\\n, then the
body); a line "gzip REPLY" sends the body of REPLY gzip-compressed; a line "part REPLY" sends REPLY
(the start of a reply), prints "SENT" and sends nothing more, for a test that acts while the client
waits for the rest, until the client closes. Exit status 0 once every reply was sent, 1 (with the
reason on stderr) when a request did not come or came unfinished.

A script of the one line "hold" takes every connection that comes, prints "ACCEPTED" for each as
it takes it, reads its request head and answers nothing until the client closes; it ends once no
connection is open and none came for IDLE_END seconds.
"""
import gzip
import socket
import sys
import threading
import time

from fake_steps import Conn, Mismatch, decode, listen, play_script, read_script

STEP_TIMEOUT = 20.0
IDLE_END = 2.0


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
        if step.startswith("part "):
            conn.send(decode(step[len("part "):]))
            print("SENT", flush=True)
            conn.expect_close(STEP_TIMEOUT)
        else:
            conn.send(reply_bytes(step))
    finally:
        sock.close()


def hold(listener, seen):
    open_sessions = []
    lock = threading.Lock()

    def session(sock):
        try:
            conn = Conn(sock, seen)
            # The request head and its empty line, then nothing until the client goes.
            while conn.readline(3600, "") is not None:
                pass
        except Mismatch:
            pass
        finally:
            sock.close()
            with lock:
                open_sessions.remove(sock)

    listener.settimeout(0.1)
    started = last = time.monotonic()
    while True:
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            now = time.monotonic()
            with lock:
                busy = bool(open_sessions)
            if busy:
                last = now
            elif now - last >= (STEP_TIMEOUT if last == started else IDLE_END):
                return
            continue
        print("ACCEPTED", flush=True)
        with lock:
            open_sessions.append(sock)
        threading.Thread(target=session, args=(sock,), daemon=True).start()


def main():
    steps = read_script(sys.argv[1])
    if steps == ["hold"]:
        listener = listen(64)
        return play_script(sys.argv[1], lambda seen: hold(listener, seen), listener)
    listener = listen(4)

    def play(seen):
        for step in steps:
            serve(listener, seen, step)

    return play_script(sys.argv[1], play, listener)


if __name__ == "__main__":
    sys.exit(main())
