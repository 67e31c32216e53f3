#!/usr/bin/python3
"""Loads libplexiwand into a real Java virtual machine for the class Plexiwand, calls every
native method on real files, and checks the results with cabextract, Pillow, soxi, xclip and a
recording xdg-open. Usage: run_java_test.py LIBRARY WORK_DIR"""

import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def start_xvfb():
    for n in range(91, 191):
        if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
            continue
        proc = subprocess.Popen(["Xvfb", f":{n}", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if Path(f"/tmp/.X11-unix/X{n}").exists():
                return proc, f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        proc.kill()
        proc.wait()
    return None, None


def main():
    library, work = Path(sys.argv[1]), Path(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    classes, data, bindir = work / "classes", work / "data", work / "bin"
    for d in (classes, data / "cab" / "sub", data / "show", bindir):
        d.mkdir(parents=True)
    subprocess.run(["javac", "-d", str(classes), str(HERE / "Plexiwand.java"), str(HERE / "PlexiwandHarness.java")],
                   check=True)

    # Fixtures.
    rng = random.Random(9)
    cab = data / "cab"
    (cab / "a.txt").write_bytes(b"alpha\n")
    big = bytes(rng.getrandbits(8) for _ in range(40000)) + b"compressible " * 5000
    (cab / "sub" / "b.bin").write_bytes(big)
    (cab / "\u00fcn\u00ef.txt").write_bytes(b"utf-8 name\n")

    def gif(path, transparency=None):
        im = Image.new("P", (5, 4))
        im.putpalette([(i * 7) % 256 for i in range(768)])
        im.putdata([3, 1, 1, 1, 2] + [1] * 15)
        if transparency is None:
            im.save(path)
        else:
            im.save(path, transparency=transparency)
    gif(data / "plain.gif")
    gif(data / "trans.gif", transparency=2)
    (data / "bad.gif").write_bytes(b"GIF89a\x05\x00\x04\x00\x00\x00\x00\x2c\x00")
    originals = {name: (data / name).read_bytes() for name in ("trans.gif", "bad.gif")}
    plain_before = Image.open(data / "plain.gif")
    plain_pixels = list(plain_before.getdata())
    assert "transparency" not in plain_before.info

    subprocess.run(["sox", "-D", "-n", "-r", "22050", "-c", "2", "-b", "16", "-e", "signed", str(data / "stereo.wav"),
                    "synth", "0.5", "sine", "300", "sine", "1700"], check=True)
    # A target path longer than 255 bytes.
    deep = data / ("d" * 100) / ("e" * 100) / ("f" * 100)
    deep.mkdir(parents=True)
    long_au = deep / "out.au"

    record = work / "xdg-open.args"
    (bindir / "xdg-open").write_text('#!/bin/sh\nprintf "%s\\n" "$#" "$@" >> "$XDG_RECORD"\n')
    (bindir / "xdg-open").chmod(0o755)

    clip_text = "Gr\u00fc\u00dfe \u2713 \U0001F600\\nsecond line " + "x" * 20000
    script = [
        ["copyToClipboard", clip_text],
        ["showFile", str(data / "show"), "my file.txt"],
        ["showFile", "", "-n.txt"],
        ["makeCab", str(cab), "out.cab", "a.txt", "+", "sub/b.bin", "\u00fcn\u00ef.txt"],
        ["makeCab", str(cab), "bad.cab", "a.txt", "missing.txt"],
        ["makeTransparent", str(data / "plain.gif")],
        ["makeTransparent", str(data / "trans.gif")],
        ["makeTransparent", str(data / "bad.gif")],
        ["saveJPEG", str(data / "red.jpg"), "1", "1", "ffff0000"],
        ["saveJPEG", str(data / "short.jpg"), "2", "2", "ff000000", "ff000000", "ff000000"],
        ["saveJPEG", str(data / "zero.jpg"), "0", "1"],
        ["wav2au", str(data / "stereo.wav"), str(long_au)],
        ["wav2au", str(data / "missing.wav"), str(data / "x.au")],
    ]
    (work / "script.txt").write_text("\n".join("\t".join(line) for line in script) + "\n", encoding="utf-8")

    java_output = ""
    xvfb, display = start_xvfb()
    env = dict(os.environ, PATH=f"{bindir}:{os.environ['PATH']}", XDG_RECORD=str(record), LC_ALL="C.UTF-8")
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    try:
        run = subprocess.run(["java", f"-Djava.library.path={library.parent}", "-cp", str(classes), "PlexiwandHarness",
                              str(work / "script.txt")], env=env, capture_output=True, text=True, timeout=120)
        java_output = run.stdout
        print(run.stdout)
        print(run.stderr, file=sys.stderr)
        check(run.returncode == 0, "the JVM loads the library and runs every call")
        results = {}
        for line in run.stdout.splitlines():
            if line.startswith("RESULT "):
                _, n, value = line.split()
                results[int(n)] = int(value)
        expected = [1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0]
        for i, want in enumerate(expected, 1):
            check(results.get(i) == want, f"{script[i - 1][0]} call {i} returns {want} (got {results.get(i)})")

        # Clipboard: the whole text, UTF-8, read back from the X server.
        if display:
            clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env, capture_output=True, timeout=10)
            check(clip.stdout.decode("utf-8") == clip_text.replace("\\n", "\n"), "xclip reads back the copied text")
        else:
            failures.append("no Xvfb display could be started")
    finally:
        if xvfb:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait(timeout=10)

    # Clipboard without a display: 0, not a false success.
    env_nodisplay = dict(env)
    env_nodisplay.pop("DISPLAY", None)
    (work / "clip.txt").write_text("copyToClipboard\tnothing\n")
    run = subprocess.run(["java", f"-Djava.library.path={library.parent}", "-cp", str(classes), "PlexiwandHarness",
                          str(work / "clip.txt")], env=env_nodisplay, capture_output=True, text=True, timeout=60)
    check("RESULT 1 0" in run.stdout, "copyToClipboard without a display returns 0")

    # showFile: xdg-open got the joined path as its one argument; a leading "-" cannot become an option.
    recorded = record.read_text().splitlines() if record.exists() else []
    check(recorded == ["1", str(data / "show" / "my file.txt"), "1", "./-n.txt"], f"xdg-open arguments {recorded}")

    # makeCab: two folders, byte-identical contents, UTF-8 names; the failed build prints code 1.
    cab_file = cab / "out.cab"
    header = cab_file.read_bytes()[:36] if cab_file.exists() else b""
    check(len(header) == 36 and header[0x1A] == 2, "the cabinet has two folders")
    listing = subprocess.run(["cabextract", "-l", str(cab_file)], capture_output=True, text=True)
    check(listing.returncode == 0 and "sub/b.bin" in listing.stdout and "\u00fcn\u00ef.txt" in listing.stdout,
          "cabextract lists the files")
    out = work / "extracted"
    subprocess.run(["cabextract", "-q", "-d", str(out), str(cab_file)], check=False)
    check((out / "sub" / "b.bin").read_bytes() == big if (out / "sub" / "b.bin").exists() else False,
          "the large file extracts byte-identical")
    check("FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]" in java_output,
          "a missing source prints code 1's text")
    check(not (cab / "bad.cab").exists(), "no cabinet is left after a failed build")

    # makeTransparent.
    im = Image.open(data / "plain.gif")
    check(im.info.get("transparency") == plain_pixels[0],
          f"top-left index {plain_pixels[0]} became transparent ({im.info.get('transparency')})")
    check(list(im.getdata()) == plain_pixels, "the pixels are unchanged")
    for name, before in originals.items():
        check((data / name).read_bytes() == before, f"{name} is left byte-identical")

    # saveJPEG.
    if (data / "red.jpg").exists():
        r, g, b = Image.open(data / "red.jpg").convert("RGB").getpixel((0, 0))
        check(r > 240 and g < 20 and b < 20, f"the 1x1 picture decodes red ({r}, {g}, {b})")
    else:
        check(False, "red.jpg written")
    check(not (data / "short.jpg").exists(), "a short array writes nothing")

    # wav2au.
    def soxi(option):
        return subprocess.run(["soxi", "-V1", option, str(long_au)], capture_output=True, text=True).stdout.strip()
    check(soxi("-r") == "8012" and soxi("-c") == "1" and soxi("-e") == "u-law",
          f"the AU file is mono 8012 Hz mu-law ({soxi('-r')}, {soxi('-c')}, {soxi('-e')})")

    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
