"""Runs the README's profiling example, whose comparison of two runs writes
diff.html, and opens that page in headless Chromium: it must draw without
script errors, with a lane per tile and run, open with the largest changes
(deltas coloured) and name each phase's slowest tile, sort its delta tables, lead a
tile's row to that tile's lanes and a kernel's row to its steps, show a
step under the pointer, and its screenshot must not be blank.

Usage: profile_diff_page_test.py ZORPKG README [--screenshot PNG]
Exits with 77 (skipped) when no Chromium is installed.
"""

import os
import shutil
import sys

from browser_support import body_attributes, chromium_run, readme_page_test, screenshot_colours, with_script

# Runs after the page's own script: reads the lane names, sorts a table,
# clicks rows, hovers over the second lane, and leaves what it saw on the
# body.
CHECK_SCRIPT = """<script>
(function () {
var body = document.body;
var names = Array.from(document.querySelectorAll('#names div')).filter(function (name) {
  return name.style.display !== 'none';
});
body.dataset.checkNames = names.map(function (name) { return name.textContent; }).join(',');
body.dataset.checkClipped = String(names.filter(function (name) { return name.scrollWidth > name.clientWidth; }).length);
function tableOf(title) {
  var heading = Array.from(document.querySelectorAll('h2')).find(function (h) { return h.textContent.indexOf(title) === 0; });
  return heading.parentNode.querySelector('table');
}
function column(table, index) {
  return Array.from(table.querySelectorAll('tbody tr')).map(function (line) { return line.cells[index].textContent; });
}
var firstTable = document.querySelector('h2');
var firstRow = tableOf(firstTable.textContent).querySelector('tbody tr');
body.dataset.checkChanges = firstTable.textContent + ',' + firstRow.cells[0].textContent + ',' +
    firstRow.cells[3].className;
var phaseHeads = tableOf('By phase').querySelectorAll('th');
body.dataset.checkPhaseTile = phaseHeads[phaseHeads.length - 1].textContent + ',' +
    tableOf('By phase').querySelector('tbody tr').lastChild.textContent;
var operations = tableOf('By operation');
operations.querySelectorAll('th')[0].click();
var byName = column(operations, 0).join(',');
operations.querySelectorAll('th')[3].click();
body.dataset.checkSorted = byName + ' ' + column(operations, 0).join(',');
Array.from(tableOf('By tile').querySelectorAll('tbody tr')).find(function (line) {
  return line.cells[0].textContent === '2';
}).click();
body.dataset.checkTileRow = body.dataset.chosenTile + ' ' +
    document.querySelector('#names .chosen').textContent;
Array.from(tableOf('By kernel').querySelectorAll('tbody tr')).find(function (line) {
  return line.cells[0].textContent === 'mm_f16';
}).click();
body.dataset.checkKernelRow = body.dataset.highlight;
document.getElementById('reset').click();
var canvas = document.getElementById('timeline'), box = canvas.getBoundingClientRect();
canvas.dispatchEvent(new MouseEvent('mousemove', {clientX: box.left + 400, clientY: box.top + 52, bubbles: true}));
body.dataset.checkTip = document.getElementById('tip').textContent.split('\\n')[0];
})();
</script>
"""


def check_page(chromium, scratch, arguments):
    page = os.path.join(scratch, "diff.html")
    checked = with_script(page, CHECK_SCRIPT, os.path.join(scratch, "checked.html"))
    attributes = body_attributes(chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom",
                                              "file://" + checked))
    assert attributes.get("status") == "drawn", "page did not draw: %r" % attributes
    assert "errors" not in attributes, "script errors: %r" % attributes
    lanes = ",".join("tile %d %s" % (tile, run) for tile in range(4) for run in ("base", "new"))
    assert attributes["check-names"] == lanes, "lanes: %r" % attributes["check-names"]
    assert attributes["check-clipped"] == "0", "lane names cut off: %s" % attributes["check-clipped"]
    # What changed most leads, its delta coloured as a small slowdown; phases
    # name their slowest tile.
    assert attributes["check-changes"] == "Largest changes,tile 1,slower-2", \
        "largest changes: %r" % attributes["check-changes"]
    assert attributes["check-phase-tile"] == "slowest tile,0", "phase: %r" % attributes["check-phase-tile"]
    by_name, by_delta = attributes["check-sorted"].split()
    assert by_name == "idle,load_x,matmul,send_y,sync", "by name: %s" % by_name
    assert by_delta.split(",")[0] == "matmul", "by delta, descending: %s" % by_delta
    assert attributes["check-tile-row"] == "2 tile 2 base", "tile row: %r" % attributes["check-tile-row"]
    assert attributes["check-kernel-row"] == "kernel mm_f16", "kernel row: %r" % attributes["check-kernel-row"]
    assert attributes["check-tip"].startswith("tile 0 new, step "), "hover: %r" % attributes["check-tip"]
    print("drawn: %s lanes, first paint after %s ms" % (attributes["lanes"], attributes["first-paint-ms"]))

    screenshot = os.path.join(scratch, "page.png")
    chromium_run(chromium, os.path.join(scratch, "browser"), "--screenshot=" + screenshot, "file://" + page)
    width, height, colours, painted = screenshot_colours(screenshot)
    assert len(colours) > 1 and painted > width * height // 20, \
        "screenshot is nearly blank: %d colours, %d painted pixels" % (len(colours), painted)
    assert (0x59, 0xA1, 0x4F) in colours, "no Compute step drawn in the screenshot"
    print("screenshot: %dx%d, %d painted pixels, %d colours" % (width, height, painted, len(colours)))
    if arguments.screenshot:
        shutil.copyfile(screenshot, arguments.screenshot)


if __name__ == "__main__":
    sys.exit(readme_page_test("zor-profile-diff-page-", check_page))
