"""zorpkg on the files of older and newer writers: every command that reads a
package or a profile report answers, apart from the file's name, as it does
for the same records written by our own writer.

Usage: zorpkg_variants_test.py ZORPKG WRITE_VARIANT_FILES
"""

import difflib
import itertools
import subprocess
import sys
import tempfile
from pathlib import Path

ZORPKG = sys.argv[1]
WRITE_VARIANT_FILES = sys.argv[2]

# Each case: the arguments, the exit status both files give, and what is fed
# on standard input. In the arguments {file} stands for the file read (the
# other writer's, or ours), {ours} for ours in both runs, {run} for the run's
# output buffer and {out} for a name the command writes to, whose contents
# are compared too.
PACKAGE_CASES = [
    (["validate", "{file}"], 0, None),
    (["validate", "--json", "{file}"], 0, None),
    (["info", "{file}"], 0, None),
    (["info", "--segments", "--json", "{file}"], 0, None),
    (["info", "--tile", "0", "{file}"], 0, None),
    (["info", "--header", "-"], 0, "{file}"),
    (["dump", "{file}"], 0, None),
    (["dump", "--hex", "{file}"], 0, None),
    (["diff", "{ours}", "{file}"], 0, None),
    (["diff", "--json", "{file}", "{ours}"], 0, None),
    (["extract", "{file}", "bias", "--format", "npy", "-o", "-"], 0, None),
    (["extract", "{file}", "profile.cycles", "--runtime-output", "{run}", "-o", "{out}"], 0, None),
    (["hexdump", "{file}", "--tile", "0", "--symbols"], 0, None),
    (["tile-image", "{file}", "--tile", "0", "-o", "-"], 0, None),
    (["symbolize", "{file}", "0", "0x4c000", "0x4c101", "0xe7ff8"], 0, None),
    (["profile", "{file}", "--runtime-output", "{run}", "--clock-hz", "1e6", "-o", "{out}"], 0, None),
    (["profile-show", "{file}"], 1, None),
]
REPORT_CASES = [
    (["profile-show", "{file}"], 0, None),
    (["profile-show", "--json", "--tiles", "--tile", "17", "{file}"], 0, None),
    (["profile-show", "-", "--chrome-trace", "{out}"], 0, "{file}"),
    (["profile-show", "{file}", "--html", "{out}"], 0, None),
    (["profile-diff", "{ours}", "{file}"], 0, None),
    (["profile-diff", "--json", "{file}", "{ours}"], 0, None),
    (["diff", "{ours}", "{file}"], 0, None),
    (["info", "{file}"], 1, None),
]


def outcome(arguments, stdin, names, out):
    """How zorpkg exits for `arguments`, what it says and what it writes to
    `out`, with every name in `names` replaced by FILE."""
    done = subprocess.run([ZORPKG, *arguments], input=stdin.read_bytes() if stdin else None, capture_output=True,
                          check=False)
    written = out.read_bytes() if out.exists() else b""

    def unnamed(text):
        for name in sorted(names, key=len, reverse=True):
            text = text.replace(name.encode(), b"FILE")
        return text

    return done.returncode, unnamed(done.stdout), unnamed(done.stderr), unnamed(written)


def difference(theirs, ours):
    """The first lines in which each stream of `theirs` and `ours` differ."""
    lines = []
    for stream, their_bytes, our_bytes in zip(("stdout", "stderr", "written"), theirs, ours):
        diff = difflib.unified_diff(our_bytes.decode(errors="replace").splitlines(),
                                    their_bytes.decode(errors="replace").splitlines(), "ours", "theirs", lineterm="")
        lines += [f"  {stream}: {line}" for line in itertools.islice(diff, 24)]
    return "\n".join(lines)


def check(folder, cases, generation, suffix):
    theirs = folder / f"{generation}{suffix}"
    ours = folder / f"{generation}-ours{suffix}"
    failures = []
    for arguments, status, stdin in cases:
        results = []
        for file in (theirs, ours):
            out = folder / f"out-{file.name}"
            out.unlink(missing_ok=True)
            places = {"{file}": str(file), "{ours}": str(ours), "{run}": str(folder / "run-output.bin"),
                      "{out}": str(out)}
            filled = [places.get(argument, argument) for argument in arguments]
            fed = Path(places[stdin]) if stdin else None
            names = [str(file), str(ours), str(out), file.name, ours.name]
            results.append(outcome(filled, fed, names, out))
        if results[0] != results[1] or results[1][0] != status:
            failures.append(f"{generation}{suffix}: zorpkg {' '.join(arguments)}: exit status "
                            f"{results[0][0]} (ours {results[1][0]}, expected {status})\n"
                            + difference(results[0][1:], results[1][1:]))
    return failures


def main():
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        subprocess.run([WRITE_VARIANT_FILES, scratch], check=True)
        failures = []
        for generation in ("older", "newer"):
            failures += check(folder, PACKAGE_CASES, generation, ".pkg")
            failures += check(folder, REPORT_CASES, generation, ".bin")
    if failures:
        sys.exit("\n".join(failures))


main()
