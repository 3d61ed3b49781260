"""Runs the README's profiling example and opens the page it writes in headless
Chromium: the page must draw without script errors, with one lane per tile,
show a step under the pointer, and its screenshot must not be blank.

Usage: profile_page_test.py ZORPKG README [--screenshot PNG]
Exits with 77 (skipped) when no Chromium is installed.
"""

import os
import re
import shutil
import sys

from browser_support import body_attributes, chromium_run, readme_page_test, screenshot_colours, with_script

# Moves the pointer onto the second lane, keeps the tooltip's text, then
# zooms in with Ctrl+wheel.
HOVER_SCRIPT = """<script>
var canvas = document.getElementById('timeline'), box = canvas.getBoundingClientRect();
canvas.dispatchEvent(new MouseEvent('mousemove', {clientX: box.left + 400, clientY: box.top + 52, bubbles: true}));
document.body.dataset.tip = document.getElementById('tip').textContent;
canvas.dispatchEvent(new WheelEvent('wheel', {clientX: box.left + 400, clientY: box.top + 52, deltaY: -300,
                                              ctrlKey: true, bubbles: true, cancelable: true}));
</script>
"""


def check_page(chromium, scratch, arguments):
    page = os.path.join(scratch, "profile.html")
    tiles = len(re.search(r'"tiles":\[([^\]]*)\]', open(page, encoding="utf-8").read()).group(1).split(","))

    dom = chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom", "file://" + page)
    attributes = body_attributes(dom)
    assert attributes.get("status") == "drawn", "page did not draw: %r" % attributes
    assert "errors" not in attributes, "script errors: %r" % attributes
    assert int(attributes["lanes"]) == tiles == 4, "%s lanes for %d tiles" % (attributes["lanes"], tiles)
    print("drawn: %s lanes, first paint after %s ms" % (attributes["lanes"], attributes["first-paint-ms"]))

    # Hovering over tile 1's lane shows a step; zooming keeps every lane.
    hover = with_script(page, HOVER_SCRIPT, os.path.join(scratch, "hover.html"))
    dom = chromium_run(chromium, os.path.join(scratch, "browser"), "--dump-dom", "file://" + hover)
    attributes = body_attributes(dom)
    assert "errors" not in attributes, "script errors on hover or zoom: %r" % attributes
    assert attributes.get("tip", "").startswith("tile 1, step "), "no step under the pointer: %r" % attributes
    assert "cycles" in attributes["tip"] and attributes.get("lanes") == "4", attributes

    screenshot = os.path.join(scratch, "page.png")
    chromium_run(chromium, os.path.join(scratch, "browser"), "--screenshot=" + screenshot, "file://" + page)
    width, height, colours, painted = screenshot_colours(screenshot)
    assert painted > width * height // 20, "screenshot is nearly blank: %d painted pixels" % painted
    compute_green = (0x59, 0xA1, 0x4F)
    assert compute_green in colours, "no Compute step drawn in the screenshot"
    print("screenshot: %dx%d, %d painted pixels, %d colours" % (width, height, painted, len(colours)))
    if arguments.screenshot:
        shutil.copyfile(screenshot, arguments.screenshot)


if __name__ == "__main__":
    sys.exit(readme_page_test("zor-profile-page-", check_page))
