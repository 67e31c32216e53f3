// Reads news overview data from the private INN of tests/peers/start-inn.sh through CNNTPClient
// and, in the same run, through small Python reference readers of the same bytes:
//   1. the whole overview of quill.bench (XOVER first-last), against a reader that takes the
//      socket in large blocks;
//   2. 1,000 single-article XOVER and 1,000 HEAD commands in lock-step, against a reference that
//      acknowledges at once (TCP_QUICKACK before each read, TCP_NODELAY), and a few against a
//      plain socket to show the delayed-acknowledgement stall; then the same commands pipelined.
// Usage: nntp_bench [port (default 11119)] [group (default quill.bench)]

#include "search/news/NNTPClient.h"

#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kReference = R"PY(
import socket, sys, time
mode, port, group = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = socket.create_connection(("127.0.0.1", port))
quick = mode in ("bulk", "quick")
if quick:
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
recvs = 0
buf = b""
def fill():
    global buf, recvs
    if quick:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    data = s.recv(1 << 20)
    recvs += 1
    if not data:
        sys.exit("reference: connection closed")
    buf += data
def line():
    global buf
    while b"\r\n" not in buf:
        fill()
    l, _, buf = buf.partition(b"\r\n")
    return l
def block():
    # The data block after a status line; searches only the bytes that came in last.
    global buf, recvs
    if buf.startswith(b".\r\n"):
        buf = buf[3:]
        return 0
    data = bytearray(buf)
    start = 0
    while True:
        i = data.find(b"\r\n.\r\n", start)
        if i >= 0:
            buf = bytes(data[i + 5:])
            return i + 5
        start = max(0, len(data) - 4)
        if quick:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        chunk = s.recv(1 << 20)
        recvs += 1
        if not chunk:
            sys.exit("reference: connection closed")
        data += chunk
line()
s.sendall(b"MODE READER\r\n"); line()
s.sendall(("GROUP %s\r\n" % group).encode()); g = line().split()
first, last = int(g[2]), int(g[3])
if mode == "bulk":
    # Large preallocated buffer, recv_into, terminator searched only in the newest bytes.
    big = bytearray(64 << 20)
    view = memoryview(big)
    t = time.perf_counter(); recvs = 0
    s.sendall(("XOVER %d-%d\r\n" % (first, last)).encode())
    n = 0
    while True:
        if quick:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        got = s.recv_into(view[n:])
        recvs += 1
        if not got:
            sys.exit("reference: connection closed")
        n += got
        if big.find(b"\r\n.\r\n", max(0, n - got - 4), n) >= 0:
            break
    print("%.6f %d %d" % (time.perf_counter() - t, n, recvs))
else:
    cmd, count = sys.argv[4], int(sys.argv[5])
    t = time.perf_counter()
    for i in range(count):
        s.sendall(("%s %d\r\n" % (cmd, first + i)).encode())
        if not line().startswith(b"2"):
            sys.exit("reference: command failed")
        block()
    print("%.6f" % (time.perf_counter() - t))
s.sendall(b"QUIT\r\n")
)PY";

// Holds the Python reader in a temporary file for the whole run, so each Run starts a fresh
// interpreter on the same script; Prepare must succeed before any Run.
struct Reference
{
    QTemporaryFile script;
    bool Prepare()
    {
        // On failure main returns 1 before any measurement.
        if (!script.open())
            return false;
        script.write(kReference);
        // Flushed so the interpreter that QProcess starts reads the whole script, not part of it
        // still buffered.
        script.flush();
        return true;
    }
    // The reference's own output line, split at blanks.
    std::vector<double> Run(const QStringList& args)
    {
        // Passes the script path first, then the mode, port and group (and for the lock-step modes
        // the command and count), matching the script's reading of sys.argv.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{script.fileName()} + args);
        // Waits up to ten minutes; a timeout or a non-zero exit, such as the script's own exit on
        // a closed connection or a failed command, ends the whole benchmark with the reference's
        // error output.
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            std::fprintf(stderr, "reference failed: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        std::vector<double> out;
        // The bulk mode prints "seconds bytes recvs", so the result has three values; the
        // lock-step modes print only seconds, one value.
        for (const auto& f : QString::fromUtf8(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts))
            out.push_back(f.toDouble());
        return out;
    }
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    // Steady clock, so wall-clock changes do not skew the timing; the result is fractional
    // seconds.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ConnectOrDie(CNNTPClient& client, const std::string& group)
{
    // Any failed step (connect, capability probe, or a GROUP reply other than 211) ends the
    // process; the printed status text is the client's last one.
    if (client.Connect("127.0.0.1", "", "") != 0 || !client.ProbeCapabilities() ||
        client.SelectGroup(group) != 211) {
        std::fprintf(stderr, "cannot use %s: %s\n", group.c_str(), client.StatusText().c_str());
        std::exit(1);
    }
}

// Times count single-article fetches, each sent only after the previous reply, on a new
// connection; connecting, the group selection and QUIT are outside the timed span.
double LockStep(const std::string& group, bool head, int count)
{
    CNNTPClient client;
    ConnectOrDie(client, group);
    // The third flag is true for XOVER runs and false for HEAD runs, and the error text below
    // names the command to match.
    client.SetCapabilities(true, true, !head);
    // The first article number of the selected group; atol gives 0 for text that is not a number.
    const long first = std::atol(client.FirstArticle().c_str());
    auto start = std::chrono::steady_clock::now();
    // Asks for articles first through first+count-1, so the group needs that many consecutive
    // articles; the first failed fetch ends the process.
    for (int i = 0; i < count; ++i) {
        if (client.FetchOverview(std::to_string(first + i)) != 0) {
            std::fprintf(stderr, "%s %ld failed\n", head ? "HEAD" : "XOVER", first + i);
            std::exit(1);
        }
    }
    double t = Seconds(start);
    client.Quit();
    return t;
}

// The same fetches pipelined (FetchOverviews).
double Pipelined(const std::string& group, bool head, int count)
{
    // Same setup as LockStep, so the two timings differ only in how the fetches are sent.
    CNNTPClient client;
    ConnectOrDie(client, group);
    client.SetCapabilities(true, true, !head);
    const long first = std::atol(client.FirstArticle().c_str());
    std::vector<std::string> numbers;
    for (int i = 0; i < count; ++i)
        numbers.push_back(std::to_string(first + i));
    auto start = std::chrono::steady_clock::now();
    // The callback receives the index into numbers and the status of that fetch; returning Next
    // lets the fetching go on, and any failure exits at once.
    client.FetchOverviews(numbers, [&](std::size_t i, bool, int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "%s %s failed\n", head ? "HEAD" : "XOVER", numbers[i].c_str());
            std::exit(1);
        }
        return CNNTPClient::FetchStep::Next;
    });
    double t = Seconds(start);
    client.Quit();
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    // Both arguments are optional; the group must already hold articles on that port's server.
    const std::string port = argc > 1 ? argv[1] : "11119";
    const std::string group = argc > 2 ? argv[2] : "quill.bench";
    // Set before any client is made; Connect below is passed only the host.
    setenv("QUILLSWEEP_NNTP_PORT", port.c_str(), 1);
    Reference ref;
    if (!ref.Prepare())
        return 1;
    const QString qport = QString::fromStdString(port), qgroup = QString::fromStdString(group);
    // Every figure is the best of several rounds, so the run least disturbed by other load is
    // compared.
    constexpr int kRounds = 5;

    // 1. Whole overview.
    std::vector<double> ours, theirs;
    std::uint64_t lines = 0, bytes = 0, recvs = 0, refBytes = 0, refRecvs = 0;
    // Each round opens a new connection and then runs the reference's bulk mode against the same
    // range.
    for (int round = 0; round < kRounds; ++round) {
        CNNTPClient client;
        ConnectOrDie(client, group);
        const std::string range = client.FirstArticle() + "-" + client.LastArticle();
        // Baselines taken after connecting, so the greeting, capability and GROUP traffic are left
        // out of the recv and byte counts.
        const auto recv0 = client.Socket().RecvCalls(), bytes0 = client.Socket().BytesReceived();
        auto start = std::chrono::steady_clock::now();
        // Timed from sending XOVER to the end of its whole reply; 224 is the overview status.
        if (client.SendCommand("XOVER " + range, true) != 224) {
            std::fprintf(stderr, "XOVER %s failed\n", range.c_str());
            return 1;
        }
        ours.push_back(Seconds(start));
        // The count, recv calls and bytes are overwritten each round, so the printed values are
        // those of the last round.
        lines = client.ReplyList().size();
        recvs = client.Socket().RecvCalls() - recv0;
        bytes = client.Socket().BytesReceived() - bytes0;
        client.Quit();

        auto r = ref.Run({QStringLiteral("bulk"), qport, qgroup});
        theirs.push_back(r.at(0));
        // The reference reports bytes and recv calls as numbers on its output line; they are cast
        // back to integers here.
        refBytes = static_cast<std::uint64_t>(r.at(1));
        refRecvs = static_cast<std::uint64_t>(r.at(2));
    }
    // Minimum over the kRounds runs of each reader.
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestRef = *std::min_element(theirs.begin(), theirs.end());
    std::printf("XOVER of %llu articles (%llu bytes), best of %d:\n", (unsigned long long)lines,
                (unsigned long long)bytes, kRounds);
    std::printf("  CNNTPClient       %8.1f ms  %6llu recv calls  %7.1f KB per recv\n", bestOurs * 1e3,
                (unsigned long long)recvs, bytes / 1024.0 / std::max<std::uint64_t>(recvs, 1));
    std::printf("  reference reader  %8.1f ms  %6llu recv calls  (%llu bytes)\n", bestRef * 1e3,
                (unsigned long long)refRecvs, (unsigned long long)refBytes);
    std::printf("  ratio %.2f (goal <= 1.3), %s\n", bestOurs / bestRef,
                bytes / std::max<std::uint64_t>(recvs, 1) >= 4096 ? "recv goal met (>= 4 KB per call)"
                                                                  : "recv goal MISSED");

    // 2. Lock-step exchanges.
    constexpr int kCount = 1000, kPlainCount = 20;
    // The same measurements for XOVER and then for HEAD.
    for (const char* cmd : {"XOVER", "HEAD"}) {
        const bool head = std::string(cmd) == "HEAD";
        double best = 1e9, bestQuick = 1e9, bestPipelined = 1e9;
        // Each round runs the lock-step client, the pipelined client and the quick-acking
        // reference one after another, so passing load touches all three alike.
        for (int round = 0; round < 3; ++round) {
            best = std::min(best, LockStep(group, head, kCount));
            bestPipelined = std::min(bestPipelined, Pipelined(group, head, kCount));
            // Takes the reference's single output value, its total seconds for kCount commands.
            bestQuick = std::min(bestQuick, ref.Run({QStringLiteral("quick"), qport, qgroup,
                                                     QString::fromLatin1(cmd), QString::number(kCount)})
                                                .at(0));
        }
        // Runs once with only kPlainCount commands, since each exchange on a plain socket can wait
        // out a delayed acknowledgement.
        const double plain = ref.Run({QStringLiteral("plain"), qport, qgroup, QString::fromLatin1(cmd),
                                      QString::number(kPlainCount)})
                                 .at(0);
        std::printf("%d single-article %s in lock-step, best of 3:\n", kCount, cmd);
        // Per-command time: for example 0.500 s for 1,000 commands prints 0.500 ms each.
        std::printf("  CNNTPClient            %7.3f ms each\n", best * 1e3 / kCount);
        std::printf("  quick-acking reference %7.3f ms each   ratio %.2f (goal <= 2)\n",
                    bestQuick * 1e3 / kCount, best / bestQuick);
        std::printf("  plain-socket reference %7.3f ms each   (%d commands)\n", plain * 1e3 / kPlainCount,
                    kPlainCount);
        std::printf("  CNNTPClient pipelined  %7.3f ms each\n", bestPipelined * 1e3 / kCount);
    }
    return 0;
}
