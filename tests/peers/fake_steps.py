"""Steps the scripted fake servers share: replies that never end, long lists of distinct lines,
and replies that trickle in.

  flood N text    send text (Python escapes decoded) and CR LF, N times, in large writes
  drip MS text    send text and CR LF one byte at a time, MS milliseconds apart
  serial N text   send text (Python escapes decoded) and CR LF N times, its %d replaced by
                  0, 1, ... N - 1, in large writes
All stop quietly when the client closes the connection meanwhile.
"""
import codecs
import time


def decode(text):
    return codecs.escape_decode(text.encode("utf-8"))[0]


def flood(sock, count, text):
    line = decode(text) + b"\r\n"
    per_write = max(1, (1 << 20) // len(line))
    sent = 0
    try:
        while sent < count:
            n = min(per_write, count - sent)
            sock.sendall(line * n)
            sent += n
    except OSError:
        pass


def serial(sock, count, text):
    template = decode(text) + b"\r\n"
    per_write = max(1, (1 << 20) // len(template))
    try:
        for start in range(0, count, per_write):
            sock.sendall(b"".join(template % i for i in range(start, min(count, start + per_write))))
    except OSError:
        pass


def drip(sock, interval_ms, text):
    try:
        for byte in decode(text) + b"\r\n":
            sock.sendall(bytes([byte]))
            time.sleep(interval_ms / 1000.0)
    except OSError:
        pass


def play_shared(sock, step):
    """Plays step when it is one of the shared ones; False otherwise."""
    for name, action in (("flood ", flood), ("drip ", drip), ("serial ", serial)):
        if step.startswith(name):
            number, _, text = step[len(name):].partition(" ")
            action(sock, int(number), text)
            return True
    return False
