"""What the browser tests share: headless Chromium, the attributes a page
leaves on its body, the pixels of a screenshot, and the run of the README's
profiling example that the page tests open."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

SKIPPED = 77
WINDOW = "1000,760"


def find_chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def chromium_run(chromium, profile_dir, *arguments):
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--user-data-dir=" + profile_dir, "--window-size=" + WINDOW, *arguments]
    return subprocess.run(command, capture_output=True, text=True, timeout=180, check=True).stdout


def png_pixels(path):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    position, chunks, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format %r" % (header,)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                a, b, c = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                line[x] = (line[x] + (left if a <= b and a <= c else up if b <= c else corner)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def body_attributes(dom):
    """The data-* attributes of the body in a dumped DOM."""
    body = re.search(r"<body([^>]*)>", dom, re.S)
    assert body, "no body in the page's DOM"
    return dict(re.findall(r'data-([a-z-]+)="([^"]*)"', body.group(1)))


def readme_commands(readme):
    """The shell blocks of the README's profiling section, in order."""
    text = open(readme, encoding="utf-8").read()
    section = text.split("\n## Profiling\n", 1)[1].split("\n## ", 1)[0]
    return "\n".join(re.findall(r"```sh\n(.*?)```", section, re.S))


def run_readme_profiling(zorpkg, readme, directory):
    """Runs the README's profiling example in `directory` with `zorpkg` first on the PATH."""
    environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(zorpkg)) + os.pathsep
                       + os.environ.get("PATH", ""))
    subprocess.run(["bash", "-euo", "pipefail", "-c", readme_commands(readme)], cwd=directory, env=environment,
                   check=True, stdout=subprocess.DEVNULL)


def screenshot_colours(path):
    """The distinct colours of a screenshot and how many of its pixels are not white."""
    width, height, rows = png_pixels(path)
    colours = {pixel for row in rows for pixel in row}
    painted = sum(1 for row in rows for pixel in row if pixel != (255, 255, 255))
    return width, height, colours, painted


def with_script(page, script, target):
    """Writes `page` to `target` with `script` run after the page's own."""
    with open(page, encoding="utf-8") as source, open(target, "w", encoding="utf-8") as copy:
        copy.write(source.read().replace("</body>", script + "</body>"))
    return target


def readme_page_test(scratch_prefix, check):
    """The body of a page test: reads ZORPKG README [--screenshot PNG] from the
    command line, runs the README's profiling example in a scratch folder and
    calls check(chromium, scratch, arguments). SKIPPED where no Chromium is
    installed, else 0 (check fails by assertion)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("zorpkg")
    parser.add_argument("readme")
    parser.add_argument("--screenshot", help="also keep the screenshot here")
    arguments = parser.parse_args()

    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
        return SKIPPED

    with tempfile.TemporaryDirectory(prefix=scratch_prefix) as scratch:
        run_readme_profiling(arguments.zorpkg, arguments.readme, scratch)
        check(chromium, scratch, arguments)
    return 0
