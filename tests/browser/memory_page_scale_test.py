"""Opens the memory map page of a device-sized package in headless Chromium:
no script errors, every tile's cell legible, a click on a tile shows its
ranges, a search lights up exactly the tiles that hold a name, a link to
#tile=N opens with tile N shown, and a screenshot shows the grid drawn in
shades of use.

Usage: memory_page_scale_test.py ZORPKG [--tiles N] [--keep DIR]
Exits with 77 (skipped) when no Chromium is installed.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from browser_support import SKIPPED, body_attributes, chromium_run, find_chromium, screenshot_colours

BASE = 0x4C000
SIZE = 0x9C000
CHOSEN = 1234  # far down the grid

# Before the page's script: what goes wrong is left on the body.
ERRORS_SCRIPT = """<script>
window.addEventListener('error', function (event) {
  document.body.dataset.errors = (document.body.dataset.errors || '') + event.message + ';';
});
</script>"""

# After it: measures the cells, clicks one, searches, and leaves what it saw.
CHECK_SCRIPT = """<script>
(function () {
var body = document.body, cells = document.querySelectorAll('#grid div'), clipped = 0, small = 0;
cells.forEach(function (cell) {
  if (cell.scrollWidth > cell.clientWidth) { clipped++; }
  if (parseFloat(getComputedStyle(cell).fontSize) < 10) { small++; }
});
body.dataset.checkCells = cells.length + ' ' + clipped + ' ' + small;
cells[%(chosen)d].click();
var pieces = document.querySelectorAll('#bar div').length;
body.dataset.checkTile = body.dataset.shownTile + ' ' + pieces + ' ' + document.getElementById('ranges').rows.length +
  ' ' + document.getElementById('ranges').rows[0].cells[4].textContent;
var search = document.getElementById('search');
search.value = 'weight.7';
search.dispatchEvent(new Event('input'));
body.dataset.checkSearch = Array.from(cells).filter(function (cell) { return cell.classList.contains('hit'); })
  .map(function (cell) { return cell.textContent; }).join(',');
})();
</script>"""


def package_json(tiles):
    """Tiles whose one segment fills a share of memory that grows with the
    tile number; a weight on every hundredth tile; the region "stack" on
    each tile; a symbol at the window's start, so on every tile."""
    return {
        "tiles": [{"physical_tile": tile,
                   "segments": [{"address": BASE, "memory_size": 16 + SIZE * (tile % 100) // 100, "data": "00"}]}
                  for tile in range(tiles)],
        "weights": [{"name": "weight.%d" % tile, "dtype": "u8", "shape": [16],
                     "slices": [{"tile": tile, "tile_address": BASE + SIZE - 16, "file_offset": 0, "size": 16}]}
                    for tile in range(0, tiles, 100)],
        "debug_symbols": [{"name": "<main>", "address": BASE}],
        "debug_regions": [{"physical_tile": 4294967295, "address": BASE + SIZE - 0x1000, "size": 0x1000,
                           "name": "stack"}],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zorpkg")
    parser.add_argument("--tiles", type=int, default=1472)
    parser.add_argument("--keep", help="leave the package, the page and the screenshot in this folder")
    arguments = parser.parse_args()
    assert arguments.tiles > CHOSEN

    chromium = find_chromium()
    if not chromium:
        print("SKIPPED: chromium is not installed (scripts/install-deps installs it)")
        return SKIPPED

    with tempfile.TemporaryDirectory(prefix="zor-memory-page-") as scratch:
        directory = arguments.keep or scratch
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "map.json"), "w", encoding="utf-8") as target:
            json.dump(package_json(arguments.tiles), target)
        zorpkg = os.path.abspath(arguments.zorpkg)
        for command in (["pack", "-q", "map.json", "-o", "map.pkg"], ["map", "map.pkg", "--html", "map.html"]):
            subprocess.run([zorpkg, *command], cwd=directory, check=True, stdout=subprocess.DEVNULL)
        page = os.path.join(directory, "map.html")
        checked = os.path.join(directory, "checked.html")
        with open(page, encoding="utf-8") as source, open(checked, "w", encoding="utf-8") as target:
            text = source.read().replace("<body>", "<body>" + ERRORS_SCRIPT, 1)
            target.write(text.replace("</body>", CHECK_SCRIPT % {"chosen": CHOSEN} + "</body>"))

        attributes = body_attributes(chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom",
                                                  "file://" + checked))
        assert attributes.get("status") == "drawn" and "errors" not in attributes, "script errors: %r" % attributes
        cells, clipped, small = map(int, attributes["check-cells"].split())
        assert (cells, clipped, small) == (arguments.tiles, 0, 0), \
            "cells: %d of %d, cut off: %d, too small: %d" % (cells, arguments.tiles, clipped, small)

        # Tile 1234: the symbol (over its segment, to its end), data, zero
        # fill, a free gap, the region; ranges by address, the symbol's name
        # shown as text.
        tile, pieces, rows, first_name = attributes["check-tile"].split(" ", 3)
        assert tile == str(CHOSEN) and int(pieces) == int(rows) == 5 and first_name == "&lt;main&gt;", \
            "the click on tile %d showed %r" % (CHOSEN, attributes["check-tile"])
        expected_hits = [str(tile) for tile in range(0, arguments.tiles, 100)
                         if ("weight.%d" % tile).startswith("weight.7")]
        assert attributes["check-search"].split(",") == expected_hits, \
            "search lit %r, not %r" % (attributes["check-search"], expected_hits)

        linked = body_attributes(chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom",
                                              "file://%s#tile=%d" % (page, CHOSEN)))
        assert linked.get("shown-tile") == str(CHOSEN), "#tile=%d showed %r" % (CHOSEN, linked.get("shown-tile"))

        screenshot = os.path.join(directory, "map.png")
        chromium_run(chromium, os.path.join(scratch, "browser"), "--screenshot=" + screenshot, "file://" + page)
        _, _, colours, painted = screenshot_colours(screenshot)
        shades = {colour for colour in colours if colour[2] == 255 and colour[0] < colour[1] < 255}
        assert len(shades) >= 20 and painted > 100000, \
            "the grid is not drawn: %d shades of use, %d pixels painted" % (len(shades), painted)
        print("%d tiles drawn in %d shades; tile %d shows %s ranges" % (cells, len(shades), CHOSEN, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
