#!/usr/bin/python3
"""Fixture HTTP server for the tests: canned pages and misbehaving replies on loopback.

Routes (the path picks the behaviour, the query string its parameters):
  /page/NAME            the file tests/peers/http-fixture/NAME. When NAME.query exists beside it,
                        the request's query string must equal one of its lines, else 400. When
                        NAME.routes exists, its lines "PATTERN<TAB>FILE[<TAB>DELAY]" pick the
                        file served by the query string (first fnmatch match; none: 400), sent
                        after DELAY seconds.
  /status/CODE          reply with that status and a short body "status CODE".
  /body/MODE?size=N     N bytes of body ('a'..'z' repeated, default 100000) with a Content-Length
                        chosen by MODE: exact, zero (header 0, no body), larger (header N+1000,
                        N bytes, then close), negative (-5), garbage (12abc), none (no header,
                        the end of the body is the close of the connection).
  /slow?size=N&delay=S  headers at once, then the body in 1 KB pieces S seconds apart.
  /hang?delay=S         accepts, then sends nothing for S seconds.
  /echo                 the request line and headers as text/plain.
  /redirect?to=PATH     302 to PATH on this server; /redirect?count=N redirects N times to itself
                        before landing on /page/hello.txt; /redirect?loop=1 never lands.
  /requests             the request lines this server saw, newest last (at most 200).

A test that reads what it asked puts a mark of its own before the path: /m/MARK/page/av-run
routes as /page/av-run, its request line is logged under MARK as well, and /requests?mark=MARK
gives only those lines (oldest first, at most 200). Tests run side by side against this one
server, so the shared log above cannot tell one test's requests from another's. A redirect of a
marked request keeps the mark.

Usage: http_fixture.py [PORT]. PORT 0 takes a free port and writes its number on a line of
standard output once the server accepts connections.
"""
import collections
import fnmatch
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "http-fixture")
SEEN = []
MARKED = collections.OrderedDict()  # mark -> its request lines; the oldest marks are dropped
SEEN_LOCK = threading.Lock()


def pattern(n):
    return (b"abcdefghijklmnopqrstuvwxyz" * (n // 26 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QsFixture/1"

    def log_message(self, fmt, *args):
        pass

    def send_plain(self, code, body, length=True, ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        parts = urlsplit(self.path)
        q = {k: v[-1] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        path = parts.path
        self.mark = None
        if path.startswith("/m/"):
            self.mark, _, rest = path[len("/m/"):].partition("/")
            path = "/" + rest
        with SEEN_LOCK:
            SEEN.append(self.requestline)
            del SEEN[:-200]
            if self.mark:
                lines = MARKED.setdefault(self.mark, [])
                MARKED.move_to_end(self.mark)
                lines.append(self.requestline)
                del lines[:-200]
                while len(MARKED) > 2000:
                    MARKED.popitem(last=False)
        try:
            if path.startswith("/page/"):
                return self.page(path[len("/page/"):], parts.query)
            if path.startswith("/status/"):
                code = int(path[len("/status/"):])
                return self.send_plain(code, b"status %d" % code, ctype="text/html")
            if path.startswith("/body/"):
                return self.body(path[len("/body/"):], int(q.get("size", "100000")))
            if path == "/slow":
                return self.slow(int(q.get("size", "65536")), float(q.get("delay", "0.2")))
            if path == "/hang":
                time.sleep(float(q.get("delay", "10")))
                return self.send_plain(200, b"late")
            if path == "/echo":
                text = self.requestline + "\r\n" + str(self.headers)
                return self.send_plain(200, text.encode("latin-1"))
            if path == "/redirect":
                return self.redirect(q)
            if path == "/requests":
                with SEEN_LOCK:
                    lines = MARKED.get(q["mark"], []) if "mark" in q else SEEN
                    text = "".join(line + "\n" for line in lines)
                return self.send_plain(200, text.encode("latin-1"))
        except (BrokenPipeError, ConnectionResetError):
            return
        self.send_plain(404, b"no such fixture", ctype="text/html")

    def page(self, name, query):
        if "/" in name or name.startswith(".") or not name:
            return self.send_plain(404, b"bad name")
        routes = os.path.join(PAGES, name + ".routes")
        if os.path.isfile(routes):
            # Lines "PATTERN<TAB>FILE": the first pattern (fnmatch) that the query string matches
            # picks the page, so one address can serve a sequence of result pages.
            with open(routes, encoding="latin-1") as f:
                for line in f:
                    pattern, _, target = line.rstrip("\r\n").partition("\t")
                    target, _, delay = target.partition("\t")
                    if target and fnmatch.fnmatchcase(query, pattern):
                        name = target
                        time.sleep(float(delay or "0"))
                        break
                else:
                    return self.send_plain(400, ("unexpected query: " + query).encode("latin-1"))
        path = os.path.join(PAGES, name)
        if not os.path.isfile(path):
            return self.send_plain(404, b"no such page", ctype="text/html")
        expected = path + ".query"
        if os.path.isfile(expected):
            with open(expected, encoding="latin-1") as f:
                allowed = [line.rstrip("\r\n") for line in f if line.strip()]
            if query not in allowed:
                return self.send_plain(400, ("unexpected query: " + query).encode("latin-1"))
        with open(path, "rb") as f:
            data = f.read()
        ctype = "text/html" if name.endswith((".html", ".htm")) else "text/plain"
        self.send_plain(200, data, ctype=ctype)

    def body(self, mode, size):
        data = pattern(size)
        headers = {"exact": str(size), "zero": "0", "larger": str(size + 1000),
                   "negative": "-5", "garbage": "12abc", "none": None}
        if mode not in headers:
            return self.send_plain(404, b"no such mode")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if headers[mode] is not None:
            self.send_header("Content-Length", headers[mode])
        self.send_header("Connection", "close")
        self.end_headers()
        if mode != "zero":
            self.wfile.write(data)
        self.close_connection = True

    def slow(self, size, delay):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        data = pattern(size)
        for i in range(0, size, 1024):
            self.wfile.write(data[i:i + 1024])
            self.wfile.flush()
            time.sleep(delay)
        self.close_connection = True

    def redirect(self, q):
        if "loop" in q:
            target = "/redirect?loop=1"
        elif "count" in q:
            n = int(q["count"])
            target = "/redirect?count=%d" % (n - 1) if n > 1 else "/page/hello.txt"
        else:
            target = q.get("to", "/page/hello.txt")
        if self.mark and target.startswith("/"):
            target = "/m/" + self.mark + target
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 38471
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if port == 0:
        print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
