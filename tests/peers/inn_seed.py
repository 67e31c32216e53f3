#!/usr/bin/python3
"""Feeds the fixture articles and the benchmark group into a private innd.

Usage: inn_seed.py HOST PORT FIXTURE_DIR BENCH_COUNT
Streams every article with TAKETHIS (RFC 4644) so that seeding does not wait on one round trip
per article, then checks that innd accepted each one (239).
"""
import socket
import sys
import threading

FIXTURE_ORDER = ["plain", "upper", "spelling", "utf8", "dots", "wild", "wild2", "refs", "other"]


def wire(text):
    """LF text -> dot-stuffed CR LF data block with its terminating line (RFC 3977 3.1.1)."""
    out = []
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        if line.startswith("."):
            line = "." + line
        out.append(line)
    return ("\r\n".join(out) + "\r\n.\r\n").encode("utf-8")


def message_id(text):
    for line in text.split("\n"):
        if line == "":
            break
        name, _, value = line.partition(":")
        if name.lower() == "message-id":
            return value.strip()
    raise ValueError("article without Message-ID")


def bench_article(n):
    return (
        "From: Bench Poster <bench%d@example.test>\n"
        "Newsgroups: quill.bench\n"
        "Subject: Benchmark article %d about topic %d\n"
        "Date: Tue, 08 Dec 2026 %02d:%02d:%02d +0000\n"
        "Message-ID: <bench.%d@example.test>\n"
        "References: <bench.%d@example.test>\n"
        "\n"
        "Body of benchmark article %d.\n" % (n, n, n % 97, (n // 3600) % 24, (n // 60) % 60, n % 60, n,
                                            max(n - 1, 0), n))


def main():
    host, port, fixtures, bench_count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    articles = []
    for name in FIXTURE_ORDER:
        with open("%s/%s.art" % (fixtures, name), encoding="utf-8") as f:
            articles.append(f.read())
    articles.extend(bench_article(n) for n in range(1, bench_count + 1))

    sock = socket.create_connection((host, port), timeout=120)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = sock.makefile("rb")
    greeting = reader.readline()
    if not greeting.startswith(b"200"):
        sys.exit("seed: unexpected greeting %r" % greeting)
    sock.sendall(b"MODE STREAM\r\n")
    reply = reader.readline()
    if not reply.startswith(b"203"):
        sys.exit("seed: MODE STREAM refused: %r" % reply)

    failures = []
    done = threading.Event()

    def read_replies():
        for _ in articles:
            line = reader.readline()
            if not line.startswith(b"239"):
                failures.append(line)
        done.set()

    t = threading.Thread(target=read_replies)
    t.start()
    batch = []
    size = 0
    for art in articles:
        # A feed must carry Path (RFC 5537 3.1.5); innd refuses articles without it.
        batch.append(b"TAKETHIS " + message_id(art).encode() + b"\r\n" + wire("Path: example.test!not-for-mail\n" + art))
        size += len(batch[-1])
        if size > 256 * 1024:
            sock.sendall(b"".join(batch))
            batch, size = [], 0
    sock.sendall(b"".join(batch))
    t.join(300)
    sock.sendall(b"QUIT\r\n")
    sock.close()
    if not done.is_set():
        sys.exit("seed: innd did not answer every TAKETHIS")
    if failures:
        sys.exit("seed: %d articles refused, first: %r" % (len(failures), failures[0]))


if __name__ == "__main__":
    main()
