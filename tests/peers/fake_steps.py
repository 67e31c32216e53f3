"""What the scripted fake servers share: the script, the listening socket, the client's
connection, the exit status, and steps for replies that never end, long lists of distinct lines,
and replies that trickle in.

  flood N text    send text (Python escapes decoded) and CR LF, N times, in large writes
  drip MS text    send text and CR LF one byte at a time, MS milliseconds apart
  serial N text   send text (Python escapes decoded) and CR LF N times, its %d replaced by
                  0, 1, ... N - 1, in large writes
All stop quietly when the client closes the connection meanwhile.
  say TEXT        print TEXT on stdout, for a test that must know the script got here (what
                  was sent before it is in the client's socket by then)
"""
import codecs
import socket
import sys
import time


class Mismatch(Exception):
    """The client did not do what the script says."""


class Conn:
    """The client's connection: its lines read whole, each written to seen (a binary file) as
    it came, and sends that stop once the client has closed."""

    def __init__(self, sock, seen):
        self.sock = sock
        self.seen = seen
        self.buf = b""
        self.closed = False

    def readline(self, timeout, silence):
        """The next line without its CR LF (b"" for an empty one); None when the client closed.
        Nothing within timeout is the mismatch silence, and so are a line without CR LF and one
        the close cut short."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Mismatch(silence)
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise Mismatch(silence)
            except OSError:
                data = b""
            if not data:
                if self.buf:
                    raise Mismatch("client closed in mid-line after %r" % self.buf)
                return None
            self.buf += data
        line, _, self.buf = self.buf.partition(b"\n")
        if not line.endswith(b"\r"):
            raise Mismatch("line without CR LF: %r" % line)
        self.seen.write(line[:-1] + b"\n")
        self.seen.flush()
        return line[:-1]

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

    def expect_close(self, timeout):
        """The client must close without sending anything more."""
        silence = "client neither closed nor sent anything within %.0f s" % timeout
        line = self.readline(timeout, silence)
        if line is not None:
            raise Mismatch("unexpected line %r" % line)


def read_script(path):
    """The script's steps, one a line, blank lines left out."""
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def listen(backlog):
    """A listening socket on a free loopback port, announced as "PORT n" on stdout."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    return listener


def play_script(path, play, sock):
    """Runs play(seen) with SCRIPT.seen open for the lines the client sends, then closes sock.
    The exit status: 0 when the client did what the script says, 1 (with the reason on
    stderr) when it did not."""
    with open(path + ".seen", "wb") as seen:
        try:
            play(seen)
        except Mismatch as e:
            print(str(e), file=sys.stderr)
            return 1
        finally:
            sock.close()
    return 0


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
    if step.startswith("say "):
        print(step[4:], flush=True)
        return True
    for name, action in (("flood ", flood), ("drip ", drip), ("serial ", serial)):
        if step.startswith(name):
            number, _, text = step[len(name):].partition(" ")
            action(sock, int(number), text)
            return True
    return False
