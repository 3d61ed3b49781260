/*
 * Holds the fixed text of the HTML profile pages in four pieces: the head with styles, markup and
 * an error hook; the common script start that decodes the data elements and builds tables; a part
 * for one report's summary; and the tail that draws the timeline and handles input. The page
 * writer emits the head, then the meta JSON, the base64 columns and the figures' JSON, then the
 * script start, one page part and the tail. The start opens a strict function scope that only the
 * tail closes, so every part shares its variables and can call functions declared in later parts.
 */
#include "profile/profile_html_page.hpp"

namespace zor::profile_page {

// The content security policy allows inline script and style only, with nothing loaded from
// elsewhere. The body's data attributes report the page's state. The error listener comes before
// any other script so it catches failures in all of them, and its error status stops the tail from
// setting the status to drawn. The slower-N and faster-N cell classes and the slowest and warned
// lane classes are the names that the page parts assign.
const std::string_view HEAD = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<title>Zor profile</title>
<style>
body { font: 13px system-ui, sans-serif; margin: 16px; color: #222; background: #fff; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 14px; margin: 14px 0 4px; }
table { border-collapse: collapse; }
th, td { padding: 1px 8px; text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
th { border-bottom: 1px solid #999; font-weight: 600; }
th.text, td.text { text-align: left; max-width: 22em; overflow: hidden; text-overflow: ellipsis; }
th.sortable { cursor: pointer; user-select: none; }
th[aria-sort="ascending"]::after { content: " \25b2"; }
th[aria-sort="descending"]::after { content: " \25bc"; }
tr.action { cursor: pointer; }
tr.action:hover td { background: #eef3fb; }
tr.chosen td { background: #fff3b0; }
.table-box { max-height: 22em; overflow-y: auto; }
#tables { display: flex; flex-wrap: wrap; gap: 8px 32px; align-items: flex-start; }
#figures td { text-align: left; }
#warnings { color: #a00; max-height: 8em; overflow-y: auto; }
#warnings div:not(.note) { cursor: pointer; }
#warnings div:not(.note):hover { text-decoration: underline; }
#warnings .note { color: #222; font-weight: 600; }
#controls { margin: 6px 0; }
#controls button, #controls select { font: inherit; margin-right: 4px; }
#highlight { max-width: 24em; }
#legend span { display: inline-block; width: 11px; height: 11px; margin: 0 4px 0 12px; vertical-align: -1px; }
#box { border: 1px solid #bbb; overflow-y: auto; max-height: 75vh; }
#lanes { position: relative; }
#corner { position: sticky; top: 0; z-index: 2; background: #fff; }
#timeline { position: sticky; top: 0; display: block; cursor: grab; }
#names { position: absolute; left: 0; top: 0; z-index: 1; }
#names div { position: absolute; left: 0; padding-left: 4px; box-sizing: border-box; overflow: hidden; white-space: nowrap;
             font: 11px system-ui, sans-serif; }
td.slower-1 { background: #fde8e8; } td.slower-2 { background: #f8b4b4; } td.slower-3 { background: #f05252; color: #fff; }
td.faster-1 { background: #e6f6ec; } td.faster-2 { background: #a8e0bc; } td.faster-3 { background: #2f9e5a; color: #fff; }
#names .slowest { color: #e00000; font-weight: 600; }
#names .warned { color: #a06000; }
#names .chosen { background: #fff3b0; }
#tip { position: fixed; display: none; pointer-events: none; z-index: 3; background: #fffff2; border: 1px solid #888;
       padding: 4px 8px; font: 12px ui-monospace, monospace; white-space: pre; }
</style>
</head>
<body data-status="loading">
<script>
window.addEventListener('error', function (event) {
  var errors = Number(document.body.dataset.errors || 0) + 1;
  document.body.dataset.errors = String(errors);
  document.body.dataset.status = 'error';
  document.body.dataset.lastError = String(event.message);
});
</script>
<h1 id="title">Zor profile</h1>
<div id="warnings"></div>
<div id="tables"></div>
<h2>Timeline</h2>
<div id="controls"><button id="zoom-in">+</button><button id="zoom-out">&minus;</button><button id="reset">reset</button>
<select id="highlight"><option value="">highlight: nothing</option></select>
<span id="legend"></span>
<span id="hint"> &middot; Ctrl+wheel or +/&minus; zooms, dragging pans, hover shows a step; the longest steps are outlined
in red; a row of a table or a warning leads to its steps</span></div>
<div id="box"><div id="lanes"><div id="corner"></div><div id="names"></div><canvas id="timeline"></canvas></div></div>
<div id="tip"></div>
)page";

// The function scope opened here closes only in the tail. column returns null for a missing
// element, which marks an optional column absent. first holds prefix sums of the sample counts:
// counts 3, 0, 2 give 0, 3, 3, 5, so lane t owns samples first[t] to first[t+1]-1. starts are
// rebuilt by adding each gap and then each length. tileOfSample finds the last lane whose first is
// at most the sample, so sample 3 lands in lane 2, past the empty lane 1. time picks the largest
// unit that fits: 1,500 cycles at 1 GHz give 1.50 µs. Tables show 200 rows after sorting.
const std::string_view SCRIPT_START = R"page(<script>
(function () {
'use strict';
var body = document.body;
var KINDS = ['Exchange', 'Compute', 'Synchronization', 'Idle'];
var KIND_COLOURS = ['#4e79a7', '#59a14f', '#b07aa1', '#cfcfcf'];
var ACTIVITY_KINDS = ['Send', 'Receive', 'PartnerBusy'];

function json(id) { return JSON.parse(document.getElementById(id).textContent); }
function column(id, Type) {
  var element = document.getElementById(id);
  if (!element) { return null; }
  var text = element.textContent.trim();
  if (Uint8Array.fromBase64) { return new Type(Uint8Array.fromBase64(text).buffer); }
  var binary = atob(text);
  var bytes = new Uint8Array(binary.length);
  for (var i = 0; i < binary.length; i++) { bytes[i] = binary.charCodeAt(i); }
  return new Type(bytes.buffer);
}

var meta = json('zor-meta');
var clockHz = meta.clock_hz;
var tiles = meta.tiles;
var tileCount = tiles.length;
var counts = column('zor-tile-samples', Uint32Array);
var tileStarts = column('zor-tile-starts', Float64Array);
var lengths = column('zor-lengths', Uint32Array);
var labels = column('zor-labels', meta.label_bytes === 2 ? Uint16Array : Uint32Array);
var gaps = column('zor-gaps', Uint32Array);
var localIndex = column('zor-local-index', Uint32Array);
var activityColumn = column('zor-activities', Uint32Array);

var first = new Float64Array(tileCount + 1);
for (var t = 0; t < tileCount; t++) { first[t + 1] = first[t] + counts[t]; }
var starts = new Float64Array(lengths.length);
for (t = 0; t < tileCount; t++) {
  var position = tileStarts[t];
  for (var i = first[t]; i < first[t + 1]; i++) {
    if (gaps) { position += gaps[i]; }
    starts[i] = position;
    position += lengths[i];
  }
}
var tileOfSample = function (sample) {
  var low = 0, high = tileCount;
  while (low + 1 < high) { var middle = (low + high) >> 1; if (first[middle] <= sample) { low = middle; } else { high = middle; } }
  return low;
};
var activities = new Map();
if (activityColumn) {
  for (i = 0; i + 3 < activityColumn.length; i += 4) {
    var list = activities.get(activityColumn[i]) || [];
    list.push(activityColumn.subarray(i + 1, i + 4));
    activities.set(activityColumn[i], list);
  }
}

// Text of numbers and times.
function grouped(number) { return Math.round(number).toLocaleString('en-US'); }
function time(cycles) {
  if (!clockHz) { return grouped(cycles) + ' cycles'; }
  var seconds = cycles / clockHz;
  var units = [[1, 's'], [1e-3, 'ms'], [1e-6, '\u00b5s'], [1e-9, 'ns']];
  for (var u = 0; u < units.length; u++) {
    if (Math.abs(seconds) >= units[u][0] || u === units.length - 1) {
      var value = Number((seconds / units[u][0]).toPrecision(3));
      return (value >= 100 ? value.toFixed(0) : value >= 10 ? value.toFixed(1) : value.toFixed(2)) + ' ' + units[u][1];
    }
  }
  return '';
}
function percent(share) { return (share * 100).toFixed(1) + ' %'; }

// Summary tables. A row is its cells, the values they sort by, and what a
// click on it does (nothing when `action` is missing).
function element(tag, text, className) {
  var node = document.createElement(tag);
  if (text !== undefined) { node.textContent = text; }
  if (className) { node.className = className; }
  return node;
}
// `classes`, when given, holds a class name per cell ('' for none).
function row(cells, keys, action, classes) {
  return { cells: cells, keys: keys || cells, action: action, classes: classes };
}
var ROW_LIMIT = 200;
var chosenRow = null;
function table(title, headers, rows, textColumns) {
  var box = element('div', undefined, 'table-box');
  box.appendChild(element('h2', title));
  var node = element('table');
  var head = element('tr');
  var lines = element('tbody');
  var sortColumn = -1, ascending = true;
  function fill() {
    lines.textContent = '';
    var shown = rows.map(function (entry, index) { return index; });
    if (sortColumn >= 0) {
      shown.sort(function (a, b) {
        var x = rows[a].keys[sortColumn], y = rows[b].keys[sortColumn];
        // Names with numbers in them sort as the tables of zorpkg sort them: "op2" before "op10".
        var order = typeof x === 'number' && typeof y === 'number' ? x - y
                                                                   : String(x).localeCompare(String(y), 'en',
                                                                                             { numeric: true });
        return (ascending ? order : -order) || a - b;
      });
    }
    shown.slice(0, ROW_LIMIT).forEach(function (index) {
      var entry = rows[index];
      var line = element('tr', undefined, entry.action ? 'action' : '');
      entry.cells.forEach(function (cell, column) {
        var classes = [textColumns.indexOf(column) >= 0 ? 'text' : '', entry.classes ? entry.classes[column] : ''];
        line.appendChild(element('td', String(cell), classes.join(' ').trim()));
      });
      if (entry.action) {
        line.addEventListener('click', function () {
          if (chosenRow) { chosenRow.classList.remove('chosen'); }
          chosenRow = line;
          line.classList.add('chosen');
          entry.action();
        });
        line.tabIndex = 0;
        line.addEventListener('keydown', function (event) { if (event.key === 'Enter') { line.click(); } });
      }
      lines.appendChild(line);
    });
    if (rows.length > ROW_LIMIT) {
      var more = element('tr');
      more.appendChild(element('td', '\u2026 ' + grouped(rows.length - ROW_LIMIT) + ' more rows', 'text'));
      lines.appendChild(more);
    }
  }
  headers.forEach(function (header, column) {
    var cell = element('th', header, (textColumns.indexOf(column) >= 0 ? 'text ' : '') + 'sortable');
    cell.title = 'sort by ' + (header || 'this column');
    cell.addEventListener('click', function () {
      // Names first in ascending order, figures first in descending order.
      ascending = sortColumn === column ? !ascending : !(rows.length && typeof rows[0].keys[column] === 'number');
      sortColumn = column;
      Array.prototype.forEach.call(head.children, function (other) { other.removeAttribute('aria-sort'); });
      cell.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      fill();
    });
    head.appendChild(cell);
  });
  var header = element('thead');
  header.appendChild(head);
  node.appendChild(header);
  node.appendChild(lines);
  fill();
  box.appendChild(node);
  return box;
}
var tablesBox = document.getElementById('tables');
var warningBox = document.getElementById('warnings');

// Lanes are tiles; on a page of two runs each tile has a lane per run, the
// base run's first. The page's own part may mark lanes with a class.
var RUN_LANES = ['base', 'new'];
function laneName(lane) { return 'tile ' + tiles[lane] + (meta.lane_runs ? ' ' + RUN_LANES[meta.lane_runs[lane]] : ''); }
var laneMarks = new Map();
)page";

// Phase spans are keyed on epoch and phase joined by a colon; labels of phases the summary lacks
// map to null and add to no span. A warning's sample range counts within its tile, so first[lane]
// turns it into page positions. Counters that went backward sort first, and the rest keep their
// order through the index tiebreak. Lanes are marked warned before slowest, so a slowest tile's
// lanes show slowest even when warned. Row actions that use laneOfTile run only on clicks, after
// the tail has filled it.
const std::string_view SUMMARY_SCRIPT = R"page(var summary = json('zor-summary');
document.getElementById('title').textContent = 'Zor profile: ' + grouped(summary.tiles) + ' tiles, ' +
    grouped(summary.steps) + ' steps' +
    (summary.suspect_steps && !summary.suspect_counted ? ' (' + grouped(summary.suspect_steps) + ' suspect left out)' : '') +
    (clockHz ? ', clock ' + grouped(clockHz) + ' Hz' : ', no clock rate');
tablesBox.appendChild(table('Run', ['', 'cycles', 'time'], [
  row(['elapsed', grouped(summary.elapsed_cycles), time(summary.elapsed_cycles)],
      ['elapsed', summary.elapsed_cycles, summary.elapsed_cycles]),
  row(['total of all steps', grouped(summary.total_cycles), time(summary.total_cycles)],
      ['total of all steps', summary.total_cycles, summary.total_cycles]),
  row(['busy (not Idle)', grouped(summary.busy_cycles), time(summary.busy_cycles)],
      ['busy (not Idle)', summary.busy_cycles, summary.busy_cycles]),
  row(['tiles profiled', grouped(summary.tiles_profiled), ''], ['tiles profiled', summary.tiles_profiled, 0]),
  row(['time origin', summary.time_origin, ''], ['time origin', 0, 0])], [0]));
function groupRows(groups, field) {
  return groups.map(function (group) {
    return row([group.name === '' ? '(none)' : group.name, grouped(group.steps), grouped(group.cycles),
                percent(group.share), grouped(group.mean_cycles), grouped(group.max_cycles), time(group.cycles)],
               [group.name, group.steps, group.cycles, group.share, group.mean_cycles, group.max_cycles, group.cycles],
               function () { highlight(field, group.name); });
  });
}
var groupHeaders = ['name', 'steps', 'cycles', 'share', 'mean', 'max', 'time'];
tablesBox.appendChild(table('By kind', groupHeaders, groupRows(summary.by_kind, 'kind'), [0]));
tablesBox.appendChild(table('By operation', groupHeaders, groupRows(summary.by_operation, 'operation'), [0]));
tablesBox.appendChild(table('By kernel', groupHeaders, groupRows(summary.by_kernel, 'kernel'), [0]));
var balance = summary.load_balance;
tablesBox.appendChild(table('Tile load (work cycles)', ['', 'cycles'], [
  row(['min', grouped(balance.min_work_cycles)], ['min', balance.min_work_cycles]),
  row(['median', grouped(balance.median_work_cycles)], ['median', balance.median_work_cycles]),
  row(['max', grouped(balance.max_work_cycles)], ['max', balance.max_work_cycles]),
  row(['mean', grouped(balance.mean_work_cycles)], ['mean', balance.mean_work_cycles]),
  row(['imbalance (max / mean)', balance.imbalance.toFixed(2)], ['imbalance (max / mean)', balance.imbalance])], [0]));
tablesBox.appendChild(table('Slowest tiles', ['tile', 'steps', 'work', 'time', 'warnings'],
  balance.slowest_tiles.map(function (tile) {
    return row([tile.physical_tile, grouped(tile.steps), grouped(tile.work_cycles), time(tile.work_cycles), tile.warnings],
               [tile.physical_tile, tile.steps, tile.work_cycles, tile.work_cycles, tile.warnings],
               function () { showTile(laneOfTile.get(tile.physical_tile)); });
  }), []));

// The phases of the summary; a row zooms to where the phase lies on the
// timeline (from its first step's start to its last step's end over all
// tiles) and shows its slowest tile.
var spans = new Map();
summary.by_phase.forEach(function (phase) { spans.set(phase.epoch + ':' + phase.phase, { start: Infinity, end: 0 }); });
var spanOfLabel = meta.labels.map(function (label) { return spans.get(label.epoch + ':' + label.phase) || null; });
for (i = 0; i < lengths.length; i++) {
  var span = spanOfLabel[labels[i]];
  if (span) {
    span.start = Math.min(span.start, starts[i]);
    span.end = Math.max(span.end, starts[i] + lengths[i]);
  }
}
tablesBox.appendChild(table('By phase',
  ['epoch', 'phase', 'tiles', 'steps', 'work', 'wait', 'slowest tile', 'its work', 'others wait (inferred)', 'span'],
  summary.by_phase.map(function (phase) {
    var span = spans.get(phase.epoch + ':' + phase.phase);
    return row([phase.epoch, phase.phase, grouped(phase.tiles), grouped(phase.steps), grouped(phase.work_cycles),
                grouped(phase.wait_cycles), phase.slowest_tile, grouped(phase.slowest_work_cycles),
                grouped(phase.imposed_wait_cycles), time(span.end - span.start)],
               [phase.epoch, phase.phase, phase.tiles, phase.steps, phase.work_cycles, phase.wait_cycles,
                phase.slowest_tile, phase.slowest_work_cycles, phase.imposed_wait_cycles, span.end - span.start],
               function () { showRange(span.start, span.end, laneOfTile.get(phase.slowest_tile)); });
  }), []));

// Notes on the figures and warnings come first on the page, counters that
// went backward before the others; a warning leads to its steps.
summary.notes.forEach(function (note) { warningBox.appendChild(element('div', 'note: ' + note, 'note')); });
var warnings = summary.warnings.map(function (warning, index) { return { warning: warning, index: index }; });
warnings.sort(function (a, b) {
  return (b.warning.kind === 'backward') - (a.warning.kind === 'backward') || a.index - b.index;
});
warnings.slice(0, ROW_LIMIT).forEach(function (entry) {
  var warning = entry.warning;
  var line = element('div', 'warning: ' + warning.message);
  line.addEventListener('click', function () {
    var lane = warning.tile_index, from = first[lane] + warning.first_sample, to = first[lane] + warning.last_sample;
    showRange(starts[from], starts[to] + lengths[to], lane);
  });
  warningBox.appendChild(line);
});
if (warnings.length > ROW_LIMIT) { warningBox.appendChild(element('div', '\u2026 ' + (warnings.length - ROW_LIMIT) + ' more warnings')); }
summary.warnings.forEach(function (warning) { laneMarks.set(warning.tile_index, 'warned'); });
if (balance.slowest_tiles.length) {
  tiles.forEach(function (tile, lane) {
    if (tile === balance.slowest_tiles[0].physical_tile) { laneMarks.set(lane, 'slowest'); }
  });
}
)page";

// laneOfTile is filled from the last lane down, so each tile maps to its first lane, which is the
// base lane on a page of two runs. draw paints the visible lanes into one pixel buffer. A binary
// search skips samples that end before the view. When samples share a pixel column, a shorter one
// leaves that column to the longer one already painted, so long steps stay visible at any zoom.
// zoom keeps the point under the anchor in place, with a span of at least 10 cycles and at most
// the full end. The status becomes drawn only if no error was recorded.
const std::string_view TAIL = R"page(var legend = document.getElementById('legend');
KINDS.forEach(function (kind, index) {
  var swatch = element('span');
  swatch.style.background = KIND_COLOURS[index];
  legend.appendChild(swatch);
  legend.appendChild(document.createTextNode(kind));
});

// The timeline: the box scrolls over one lane per tile, each tall enough
// for its name; the canvas stays in view and draws the lanes under it.
var canvas = document.getElementById('timeline');
var context = canvas.getContext('2d');
var box = document.getElementById('box');
var lanesBox = document.getElementById('lanes');
var corner = document.getElementById('corner');
var namesBox = document.getElementById('names');
var LABEL_WIDTH = meta.lane_runs ? 104 : 76, AXIS_HEIGHT = 22;
var laneHeight = Math.max(14, Math.min(22, Math.floor(640 / Math.max(tileCount, 1))));
var lanesHeight = AXIS_HEIGHT + tileCount * laneHeight;
var fullEnd = Math.max(meta.end, 1);
var viewStart = 0, viewEnd = fullEnd;
var chosenLane = -1;
var labelKinds = new Uint8Array(meta.labels.length);
meta.labels.forEach(function (label, index) { labelKinds[index] = label.kind; });
function rgba(hex, fade) {
  var value = parseInt(hex.slice(1), 16);
  var channel = function (shift) { var c = value >> shift & 0xff; return Math.round(c + (255 - c) * fade); };
  return (0xff000000 | channel(0) << 16 | channel(8) << 8 | channel(16)) >>> 0;
}
var kindPixels = new Uint32Array(KIND_COLOURS.map(function (colour) { return rgba(colour, 0); }));
var fadedPixels = new Uint32Array(KIND_COLOURS.map(function (colour) { return rgba(colour, 0.8); }));
var WHITE = 0xffffffff, CHOSEN = rgba('#fff3b0', 0);
var highlighted = null;  // per description: 1 when it matches the highlight
var plotWidth = 0, canvasTop = 0;

var laneOfTile = new Map();
for (t = tileCount - 1; t >= 0; t--) { laneOfTile.set(tiles[t], t); }
// The names of the lanes in view, from a pool of elements that `draw`
// moves as the box scrolls: a name per lane would make the page slow to lay
// out at thousands of tiles.
var namePool = [];
function placeNames(firstLane, endLane) {
  for (var lane = firstLane; lane < endLane; lane++) {
    var name = namePool[lane - firstLane];
    if (!name) {
      name = namePool[lane - firstLane] = element('div');
      name.style.height = name.style.lineHeight = laneHeight + 'px';
      name.style.width = LABEL_WIDTH + 'px';
      namesBox.appendChild(name);
    }
    name.textContent = laneName(lane);
    name.className = (laneMarks.get(lane) || '') + (lane === chosenLane ? ' chosen' : '');
    name.style.top = (AXIS_HEIGHT + lane * laneHeight) + 'px';
    name.style.display = '';
  }
  for (var unused = endLane - firstLane; unused < namePool.length; unused++) { namePool[unused].style.display = 'none'; }
}
lanesBox.style.height = lanesHeight + 'px';
corner.style.width = LABEL_WIDTH + 'px';
corner.style.height = AXIS_HEIGHT + 'px';
corner.style.marginBottom = -AXIS_HEIGHT + 'px';

function resize() {
  var width = Math.max(320, box.clientWidth);
  canvas.width = width;
  canvas.height = Math.min(lanesHeight, Math.max(AXIS_HEIGHT + laneHeight, box.clientHeight));
  plotWidth = width - LABEL_WIDTH;
}

// Cycles between axis ticks: a round number of cycles, or of seconds at
// the clock rate.
function niceStep(span, pixels) {
  var unit = clockHz ? 1 / clockHz : 1;
  var raw = span * unit * 90 / Math.max(pixels, 1);
  var power = Math.pow(10, Math.floor(Math.log10(Math.max(raw, 1e-15))));
  var steps = [1, 2, 5, 10];
  for (var s = 0; s < steps.length; s++) { if (steps[s] * power >= raw) { return steps[s] * power / unit; } }
  return 10 * power / unit;
}

function draw() {
  canvasTop = Math.max(0, Math.min(box.scrollTop, lanesHeight - canvas.height));
  var scale = plotWidth / (viewEnd - viewStart);
  var height = canvas.height - AXIS_HEIGHT;
  var firstLane = Math.floor(canvasTop / laneHeight);
  var endLane = Math.min(tileCount, Math.ceil((canvasTop + height) / laneHeight));
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (height > 0 && plotWidth > 0) {
    var image = context.createImageData(plotWidth, height);
    var pixels = new Uint32Array(image.data.buffer);
    pixels.fill(WHITE);
    var barHeight = laneHeight - 1;
    for (var lane = firstLane; lane < endLane; lane++) {
      var top = lane * laneHeight - canvasTop;
      var rowFrom = Math.max(0, -top), rowTo = Math.min(laneHeight, height - top);
      if (lane === chosenLane) {
        pixels.fill(CHOSEN, (top + rowFrom) * plotWidth, (top + rowTo) * plotWidth);
      }
      rowTo = Math.min(rowTo, barHeight);
      var low = first[lane], high = first[lane + 1];
      while (low < high) { var middle = Math.floor((low + high) / 2); if (starts[middle] + lengths[middle] < viewStart) { low = middle + 1; } else { high = middle; } }
      var paintedColumn = -1, paintedLength = -1;
      for (var sample = low; sample < first[lane + 1]; sample++) {
        var start = starts[sample];
        if (start > viewEnd) { break; }
        var length = lengths[sample];
        var left = Math.max(0, Math.floor((start - viewStart) * scale));
        var right = Math.min(plotWidth, Math.max(left + 1, Math.floor((start + length - viewStart) * scale)));
        if (left >= plotWidth) { break; }
        var label = labels[sample];
        var pixel = highlighted && !highlighted[label] ? fadedPixels[labelKinds[label]] : kindPixels[labelKinds[label]];
        var from = left;
        if (left === paintedColumn) {
          if (length <= paintedLength) { from = left + 1; }
        }
        for (var row = rowFrom; row < rowTo; row++) {
          var at = (top + row) * plotWidth;
          pixels.fill(pixel, at + from, at + Math.max(from, right));
        }
        if (right - 1 !== paintedColumn || length > paintedLength) { paintedColumn = right - 1; paintedLength = length; }
      }
    }
    context.putImageData(image, LABEL_WIDTH, AXIS_HEIGHT);
  }
  // The longest steps.
  context.save();
  context.beginPath();
  context.rect(LABEL_WIDTH, AXIS_HEIGHT, plotWidth, height);
  context.clip();
  context.strokeStyle = '#e00000';
  context.lineWidth = 2;
  meta.longest.forEach(function (sample) {
    var lane = tileOfSample(sample);
    if (lane < firstLane || lane >= endLane) { return; }
    var left = (starts[sample] - viewStart) * scale, right = (starts[sample] + lengths[sample] - viewStart) * scale;
    if (right < 0 || left > plotWidth) { return; }
    left = Math.max(left, 0); right = Math.min(right, plotWidth);
    context.strokeRect(LABEL_WIDTH + left - 1, AXIS_HEIGHT + lane * laneHeight - canvasTop - 1,
                       Math.max(right - left, 1) + 2, laneHeight + 1);
  });
  context.restore();
  // Time axis.
  context.fillStyle = '#222';
  context.strokeStyle = '#999';
  context.lineWidth = 1;
  context.font = '11px system-ui, sans-serif';
  context.textBaseline = 'top';
  var step = niceStep(viewEnd - viewStart, plotWidth);
  for (var tick = Math.ceil(viewStart / step) * step; tick <= viewEnd; tick += step) {
    var x = LABEL_WIDTH + (tick - viewStart) * scale;
    context.beginPath(); context.moveTo(x + 0.5, AXIS_HEIGHT - 6); context.lineTo(x + 0.5, AXIS_HEIGHT); context.stroke();
    context.fillText(time(tick), x + 2, 2);
  }
  placeNames(firstLane, endLane);
  body.dataset.lanes = String(tileCount);
  body.dataset.viewStart = String(Math.round(viewStart));
  body.dataset.viewEnd = String(Math.round(viewEnd));
}
// Scroll events come at most once a frame.
box.addEventListener('scroll', draw);

function zoom(factor, anchorX) {
  var span = viewEnd - viewStart;
  var newSpan = Math.min(fullEnd, Math.max(10, span * factor));
  var fraction = Math.min(1, Math.max(0, anchorX / plotWidth));
  var anchor = viewStart + fraction * span;
  viewStart = Math.max(0, Math.min(fullEnd - newSpan, anchor - fraction * newSpan));
  viewEnd = viewStart + newSpan;
  draw();
}
function pan(pixels) {
  var span = viewEnd - viewStart;
  viewStart = Math.max(0, Math.min(fullEnd - span, viewStart - pixels * span / plotWidth));
  viewEnd = viewStart + span;
  draw();
}

// Zooms to the cycles from `start` to `end` with a margin, and scrolls
// `lane` (if any) into the middle of the box and marks it.
function showRange(start, end, lane) {
  var margin = Math.max((end - start) * 0.05, 5);
  viewStart = Math.max(0, start - margin);
  viewEnd = Math.min(fullEnd, Math.max(end + margin, viewStart + 10));
  if (lane !== undefined && lane >= 0) {
    chosenLane = lane;
    box.scrollTop = AXIS_HEIGHT + lane * laneHeight + laneHeight / 2 - box.clientHeight / 2;
    body.dataset.chosenTile = String(tiles[lane]);
  }
  draw();
}
function showTile(lane) {
  if (first[lane + 1] > first[lane]) {
    var last = first[lane + 1] - 1;
    showRange(starts[first[lane]], starts[last] + lengths[last], lane);
  } else {
    showRange(viewStart, viewEnd, lane);
  }
}

// Steps of one kind, operation or kernel in full colour, the others faded;
// choosing the same again shows all.
var highlightSelect = document.getElementById('highlight');
var highlightValue = '';
function showHighlight(value) {
  var split = value.indexOf('\u0000'), field = value.slice(0, split), name = value.slice(split + 1);
  highlightValue = value;
  highlightSelect.value = value;
  highlighted = null;
  if (value) {
    highlighted = new Uint8Array(meta.labels.length);
    meta.labels.forEach(function (label, index) {
      highlighted[index] = (field === 'kind' ? KINDS[label.kind] : label[field]) === name ? 1 : 0;
    });
  }
  body.dataset.highlight = value ? field + ' ' + name : '';
  draw();
}
function highlight(field, name) {
  var value = field + '\u0000' + name;
  showHighlight(value === highlightValue ? '' : value);
}
(function () {
  var names = { kind: new Set(KINDS), operation: new Set(), kernel: new Set() };
  meta.labels.forEach(function (label) { names.operation.add(label.operation); names.kernel.add(label.kernel); });
  ['kind', 'operation', 'kernel'].forEach(function (field) {
    var group = document.createElement('optgroup');
    group.label = field;
    Array.from(names[field]).sort().forEach(function (name) {
      var option = element('option', name === '' ? '(none)' : name);
      option.value = field + '\u0000' + name;
      group.appendChild(option);
    });
    highlightSelect.appendChild(group);
  });
})();
highlightSelect.addEventListener('change', function () { showHighlight(highlightSelect.value); });

// The sample under a point of the canvas, or -1.
function sampleAt(x, y) {
  var lane = Math.floor((y - AXIS_HEIGHT + canvasTop) / laneHeight);
  if (y < AXIS_HEIGHT || lane < 0 || lane >= tileCount || x < LABEL_WIDTH) { return -1; }
  var scale = plotWidth / (viewEnd - viewStart);
  var at = viewStart + (x - LABEL_WIDTH) / scale, slack = 2 / scale;
  var low = first[lane], high = first[lane + 1];
  while (low < high) { var middle = Math.floor((low + high) / 2); if (starts[middle] + lengths[middle] < at) { low = middle + 1; } else { high = middle; } }
  var best = -1;
  for (var sample = low; sample < first[lane + 1] && starts[sample] <= at + slack; sample++) {
    if (best < 0 || lengths[sample] > lengths[best]) { best = sample; }
  }
  return best;
}

function describe(sample) {
  var lane = tileOfSample(sample);
  var label = meta.labels[labels[sample]];
  var position = sample - first[lane];
  var lines = [
    laneName(lane) + ', step ' + (localIndex ? localIndex[sample] : position),
    'kind        ' + (KINDS[label.kind] || label.kind),
    'operation   ' + label.operation,
    'kernel      ' + label.kernel,
    'phase       ' + label.phase + ', epoch ' + label.epoch,
    'cycles      ' + grouped(lengths[sample]) + ' (' + time(lengths[sample]) + ')',
    'starts at   ' + grouped(starts[sample]) + ' (' + time(starts[sample]) + ')'];
  if (label.exchange_event_cycles) { lines.push('exchange event cycles ' + grouped(label.exchange_event_cycles)); }
  label.metadata.forEach(function (entry) { lines.push(entry.name + ' = ' + entry.value); });
  (activities.get(sample) || []).forEach(function (activity) {
    lines.push((ACTIVITY_KINDS[activity[0]] || activity[0]) + ' at +' + grouped(activity[1]) + ' for ' + grouped(activity[2]) + ' cycles');
  });
  return lines.join('\n');
}

var tip = document.getElementById('tip');
var dragX = null;
canvas.addEventListener('mousedown', function (event) { dragX = event.offsetX; canvas.style.cursor = 'grabbing'; });
window.addEventListener('mouseup', function () { dragX = null; canvas.style.cursor = 'grab'; });
canvas.addEventListener('mousemove', function (event) {
  if (dragX !== null) { pan(event.offsetX - dragX); dragX = event.offsetX; tip.style.display = 'none'; return; }
  var sample = sampleAt(event.offsetX, event.offsetY);
  if (sample < 0) { tip.style.display = 'none'; return; }
  tip.textContent = describe(sample);
  tip.style.display = 'block';
  tip.style.left = Math.min(event.clientX + 14, window.innerWidth - tip.offsetWidth - 4) + 'px';
  tip.style.top = Math.min(event.clientY + 14, window.innerHeight - tip.offsetHeight - 4) + 'px';
});
canvas.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
canvas.addEventListener('wheel', function (event) {
  if (!event.ctrlKey && !event.altKey) { return; }
  event.preventDefault();
  zoom(Math.exp(event.deltaY * 0.002), event.offsetX - LABEL_WIDTH);
}, { passive: false });
canvas.addEventListener('dblclick', function (event) { zoom(0.5, event.offsetX - LABEL_WIDTH); });
document.getElementById('zoom-in').addEventListener('click', function () { zoom(0.5, plotWidth / 2); });
document.getElementById('zoom-out').addEventListener('click', function () { zoom(2, plotWidth / 2); });
document.getElementById('reset').addEventListener('click', function () { viewStart = 0; viewEnd = fullEnd; draw(); });
window.addEventListener('keydown', function (event) {
  if (event.target.tagName === 'SELECT' || event.target.tagName === 'TR') { return; }  // keys for the menu or a row
  if (event.key === '+' || event.key === 'w') { zoom(0.5, plotWidth / 2); }
  if (event.key === '-' || event.key === 's') { zoom(2, plotWidth / 2); }
  if (event.key === 'a') { pan(plotWidth / 4); }
  if (event.key === 'd') { pan(-plotWidth / 4); }
});
window.addEventListener('resize', function () { resize(); draw(); });

resize();
draw();
body.dataset.firstPaintMs = String(Math.round(performance.now()));
if (body.dataset.status === 'loading') { body.dataset.status = 'drawn'; }
})();
</script>
</body>
</html>
)page";

}  // namespace zor::profile_page
