"""Opens the profile page of a device-sized run in headless Chromium: every
tile's name is legible and none overlaps another, the tables sort, and a
click on a slowest-tile or a phase row scrolls that tile's lane into view,
drawn, and zooms the timeline to it.

Usage: profile_page_scale_test.py ZORPKG [--tiles N] [--steps N] [--keep DIR]
Exits with 77 (skipped) when no Chromium is installed. `--keep` leaves the
run and the page in DIR, for a look at a larger run (1472 tiles x 1000 steps
is what a full device gives).
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

from browser_support import SKIPPED, body_attributes, chromium_run, find_chromium

KINDS = ["Exchange", "Compute", "Compute", "Synchronization", "Idle"]
SLOW_TILE = 1234  # far down the page, so that showing it needs a scroll
SLOW_STEP = 6     # a Compute step of phase 1, much longer on SLOW_TILE
COMPUTE_GREEN = (0x59, 0xA1, 0x4F)

# Runs after the page's own script: measures the lane names, sorts a table,
# clicks rows, and leaves what it saw on the body.
CHECK_SCRIPT = """<script>
(function () {
var body = document.body, box = document.getElementById('box');
// At the top, the middle and the end of the timeline: the names of the
// lanes in view, one per lane in tile order, none over another or cut off.
var overlaps = 0, clipped = 0, small = 0, skipped = 0, shown = [];
[0, box.scrollHeight / 2, box.scrollHeight].forEach(function (scroll) {
  box.scrollTop = scroll;
  box.dispatchEvent(new Event('scroll'));
  var view = box.getBoundingClientRect(), previous = null, count = 0, last = '';
  document.querySelectorAll('#names div').forEach(function (name) {
    var rect = name.getBoundingClientRect();
    if (name.style.display === 'none' || rect.top < view.top + 22 || rect.bottom > view.bottom) { return; }
    if (previous) {
      if (rect.top < previous.rect.bottom - 0.5) { overlaps++; }
      if (Number(name.textContent.slice(5)) !== Number(previous.name.textContent.slice(5)) + 1) { skipped++; }
    }
    if (name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight) { clipped++; }
    if (parseFloat(getComputedStyle(name).fontSize) < 10 || rect.height < 12) { small++; }
    previous = { name: name, rect: rect };
    count++;
    last = name.textContent;
  });
  shown.push(count + ':' + last.slice(5));
});
body.dataset.checkNames = [overlaps, clipped, small, skipped].join(' ') + ' ' + shown.join(',');
function tableOf(title) {
  var heading = Array.from(document.querySelectorAll('h2')).find(function (h) { return h.textContent === title; });
  return heading.parentNode.querySelector('table');
}
function firstColumn(table) {
  // Leaves out the line that counts the rows past those listed.
  return Array.from(table.querySelectorAll('tbody tr')).map(function (line) { return Number(line.cells[0].textContent); })
    .filter(function (number) { return !isNaN(number); });
}
var slowest = tableOf('Slowest tiles'), header = slowest.querySelector('th');
header.click();
var descending = firstColumn(slowest);
header.click();
body.dataset.checkSorted = [descending.join(','), firstColumn(slowest).join(',')].join(' ');
// The page holds every tile and lists 200 rows at a time: by work again,
// the largest first, the slowest tile leads.
slowest.querySelectorAll('th')[2].click();
// The row of the slowest tile, then what the timeline shows of its lane.
function lane(tile) {
  var name = Array.from(document.querySelectorAll('#names div')).find(function (node) {
    return node.style.display !== 'none' && node.textContent === 'tile ' + tile;
  });
  var rect = name.getBoundingClientRect(), view = box.getBoundingClientRect();
  var canvas = document.getElementById('timeline'), top = canvas.getBoundingClientRect().top;
  var row = canvas.getContext('2d').getImageData(76, Math.round(rect.top + rect.height / 2 - top), canvas.width - 76, 1).data;
  var green = 0;
  for (var x = 0; x < row.length; x += 4) { if (row[x] === 0x59 && row[x + 1] === 0xa1 && row[x + 2] === 0x4f) { green++; } }
  return [body.dataset.chosenTile, rect.top >= view.top + 22 && rect.bottom <= view.bottom, green,
          body.dataset.viewStart, body.dataset.viewEnd].join(' ');
}
var rows = Array.from(slowest.querySelectorAll('tbody tr'));
rows.find(function (line) { return line.cells[0].textContent === '%(slow)d'; }).click();
body.dataset.checkTileRow = lane(%(slow)d);
document.getElementById('reset').click();
box.scrollTop = 0;
Array.from(tableOf('By phase').querySelectorAll('tbody tr')).find(function (line) {
  return line.cells[0].textContent === '0' && line.cells[1].textContent === '1';
}).click();
body.dataset.checkPhaseRow = lane(%(slow)d);
})();
</script>
"""


def counters_of(tile, steps):
    """A tile's counters: from near the wrap, steps of varied lengths."""
    counter = (4294960000 + tile * 3) % 2**32
    counters = [counter]
    for step in range(steps):
        length = 100 + (tile * 7 + step * 13) % 50
        if tile == SLOW_TILE and step == SLOW_STEP:
            length += 20000
        counter = (counter + length) % 2**32
        counters.append(counter)
    return counters


def timeline_of(tile, steps):
    """Where a tile's counters lie on the timeline, from the earliest first counter (tile 0's)."""
    origin = counters_of(0, steps)[0]
    return [(counter - origin) % 2**32 for counter in counters_of(tile, steps)]


def zoomed(start, end, elapsed):
    """The cycles the timeline shows after zooming to `start`..`end`: 5 % more on each side."""
    margin = max((end - start) * 0.05, 5)
    low = max(0, start - margin)
    return math.floor(low + 0.5), math.floor(min(elapsed, max(end + margin, low + 10)) + 0.5)  # as Math.round


def write_run(directory, tiles, steps):
    """A package whose `tiles` tiles each run `steps` steps, and its run's output."""
    plan = [{"local_index": index, "operation": "layer%d.op%d" % (index // 5, index % 5), "kind": KINDS[index % 5],
             "kernel": "kernel_%d" % (index % 7), "phase": index // 5} for index in range(steps)]
    size = 4 * (steps + 1)
    package = {
        "tiles": [{"physical_tile": tile, "segments": [{"address": 311296, "memory_size": 64, "data": "00"}]}
                  for tile in range(tiles)],
        "outputs": [{"name": "profile.cycles", "dtype": "u32", "shape": [tiles, steps + 1],
                     "slices": [{"tile": tile, "tile_address": 315648, "file_offset": tile * size, "size": size}
                                for tile in range(tiles)]}],
        "profile_tiles": [{"physical_tile": tile, "steps": plan} for tile in range(tiles)],
    }
    with open(os.path.join(directory, "run.json"), "w", encoding="utf-8") as target:
        json.dump(package, target, separators=(",", ":"))
    with open(os.path.join(directory, "run.bin"), "wb") as target:
        for tile in range(tiles):
            target.write(struct.pack("<%dI" % (steps + 1), *counters_of(tile, steps)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zorpkg")
    parser.add_argument("--tiles", type=int, default=1472)
    parser.add_argument("--steps", type=int, default=20)
    parser.add_argument("--keep", help="leave the run and the page in this folder")
    arguments = parser.parse_args()
    assert arguments.tiles > SLOW_TILE and arguments.steps > SLOW_STEP

    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
        return SKIPPED

    with tempfile.TemporaryDirectory(prefix="zor-profile-scale-") as scratch:
        directory = arguments.keep or scratch
        os.makedirs(directory, exist_ok=True)
        write_run(directory, arguments.tiles, arguments.steps)
        zorpkg = os.path.abspath(arguments.zorpkg)
        for command in (["pack", "run.json", "-o", "run.pkg"],
                        ["profile", "run.pkg", "--runtime-output", "run.bin", "--clock-hz", "1.5GHz", "-o", "run.rep"],
                        ["profile-show", "run.rep", "--html", "run.html"]):
            subprocess.run([zorpkg, *command], cwd=directory, check=True, stdout=subprocess.DEVNULL)
        page = os.path.join(directory, "run.html")
        checked = os.path.join(directory, "checked.html")
        with open(page, encoding="utf-8") as source, open(checked, "w", encoding="utf-8") as target:
            target.write(source.read().replace("</body>", CHECK_SCRIPT % {"slow": SLOW_TILE} + "</body>"))

        attributes = body_attributes(chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom",
                                                  "file://" + checked))
        assert attributes.get("status") == "drawn" and "errors" not in attributes, "script errors: %r" % attributes
        print("drawn: %s lanes, first paint after %s ms" % (attributes["lanes"], attributes["first-paint-ms"]))

        faults, shown = attributes["check-names"].rsplit(" ", 1)
        overlaps, clipped, small, skipped = map(int, faults.split())
        assert (overlaps, clipped, small, skipped) == (0, 0, 0, 0), \
            "names overlapping: %d, cut off: %d, too small: %d, lanes without a name: %d" % (
                overlaps, clipped, small, skipped)
        counts = [int(position.split(":")[0]) for position in shown.split(",")]
        assert min(counts) >= 20 and shown.endswith(":%d" % (arguments.tiles - 1)), \
            "names in view at the top, the middle and the end (count:last tile): %s" % shown
        descending, ascending = (list(map(int, order.split(","))) for order in attributes["check-sorted"].split())
        # Every tile is in the table, which lists the first 200 of an order.
        listed = min(arguments.tiles, 200)
        assert descending == list(range(arguments.tiles - 1, arguments.tiles - 1 - listed, -1)) and \
            ascending == list(range(listed)), "slowest tiles not sorted by tile: %r" % attributes["check-sorted"]

        positions = [timeline_of(tile, arguments.steps) for tile in range(arguments.tiles)]
        end = max(tile[-1] for tile in positions)
        phase_start = min(tile[5] for tile in positions)
        phase_end = max(tile[10] for tile in positions)
        for check, start, stop in (("check-tile-row", positions[SLOW_TILE][0], positions[SLOW_TILE][-1]),
                                   ("check-phase-row", phase_start, phase_end)):
            tile, in_view, green, view_start, view_end = attributes[check].split()
            assert tile == str(SLOW_TILE), "%s chose tile %s, not %d" % (check, tile, SLOW_TILE)
            assert in_view == "true", "%s: the lane of tile %s is not in view" % (check, tile)
            assert int(green) > 0, "%s: the lane of tile %s is not drawn" % (check, tile)
            expected = zoomed(start, stop, end)
            assert (int(view_start), int(view_end)) == expected, \
                "%s: the timeline shows %s..%s, not %d..%d" % (check, view_start, view_end, *expected)
        print("names in view (count:last tile): %s; rows lead to tile %d" % (shown, SLOW_TILE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
