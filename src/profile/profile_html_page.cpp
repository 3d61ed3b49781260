#include "profile/profile_html_page.hpp"

namespace zor::profile_page {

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
#tables { display: flex; flex-wrap: wrap; gap: 8px 32px; align-items: flex-start; }
#figures td { text-align: left; }
#warnings { color: #a00; max-height: 8em; overflow-y: auto; }
#controls { margin: 6px 0; }
#controls button { font: inherit; margin-right: 4px; }
#legend span { display: inline-block; width: 11px; height: 11px; margin: 0 4px 0 12px; vertical-align: -1px; }
#box { border: 1px solid #bbb; overflow-y: auto; max-height: 75vh; }
#timeline { display: block; cursor: grab; }
#tip { position: fixed; display: none; pointer-events: none; z-index: 2; background: #fffff2; border: 1px solid #888;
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
<div id="tables"></div>
<div id="warnings"></div>
<h2>Timeline</h2>
<div id="controls"><button id="zoom-in">+</button><button id="zoom-out">&minus;</button><button id="reset">reset</button>
<span id="legend"></span>
<span id="hint"> &middot; Ctrl+wheel or +/&minus; zooms, dragging pans, hover shows a step; the longest steps are outlined in red</span></div>
<div id="box"><canvas id="timeline"></canvas></div>
<div id="tip"></div>
)page";

const std::string_view TAIL = R"page(<script>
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
  var text = atob(element.textContent.trim());
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; i++) { bytes[i] = text.charCodeAt(i); }
  return new Type(bytes.buffer);
}

var summary = json('zor-summary');
var meta = json('zor-meta');
var clockHz = summary.clock_hz;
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

// Summary tables.
function element(tag, text, className) {
  var node = document.createElement(tag);
  if (text !== undefined) { node.textContent = text; }
  if (className) { node.className = className; }
  return node;
}
function table(title, headers, rows, textColumns) {
  var box = element('div');
  box.appendChild(element('h2', title));
  var node = element('table');
  var head = element('tr');
  headers.forEach(function (header, index) { head.appendChild(element('th', header, textColumns.indexOf(index) >= 0 ? 'text' : '')); });
  node.appendChild(head);
  rows.forEach(function (row) {
    var line = element('tr');
    row.forEach(function (cell, index) { line.appendChild(element('td', String(cell), textColumns.indexOf(index) >= 0 ? 'text' : '')); });
    node.appendChild(line);
  });
  box.appendChild(node);
  return box;
}
var tablesBox = document.getElementById('tables');
document.getElementById('title').textContent = 'Zor profile: ' + grouped(summary.tiles) + ' tiles, ' +
    grouped(summary.steps) + ' steps' + (clockHz ? ', clock ' + grouped(clockHz) + ' Hz' : ', no clock rate');
tablesBox.appendChild(table('Run', ['', 'cycles', 'time'], [
  ['elapsed', grouped(summary.elapsed_cycles), time(summary.elapsed_cycles)],
  ['total of all steps', grouped(summary.total_cycles), time(summary.total_cycles)],
  ['busy (not Idle)', grouped(summary.busy_cycles), time(summary.busy_cycles)],
  ['tiles profiled', grouped(summary.tiles_profiled), ''],
  ['time origin', summary.time_origin, '']], [0]));
function groupRows(groups) {
  return groups.map(function (group) {
    return [group.name === '' ? '(none)' : group.name, grouped(group.steps), grouped(group.cycles), percent(group.share),
            grouped(group.mean_cycles), grouped(group.max_cycles), time(group.cycles)];
  });
}
var groupHeaders = ['name', 'steps', 'cycles', 'share', 'mean', 'max', 'time'];
tablesBox.appendChild(table('By kind', groupHeaders, groupRows(summary.by_kind), [0]));
tablesBox.appendChild(table('By operation', groupHeaders, groupRows(summary.by_operation), [0]));
tablesBox.appendChild(table('By kernel', groupHeaders, groupRows(summary.by_kernel), [0]));
var balance = summary.load_balance;
tablesBox.appendChild(table('Tile load (work cycles)', ['', 'cycles'], [
  ['min', grouped(balance.min_work_cycles)], ['median', grouped(balance.median_work_cycles)],
  ['max', grouped(balance.max_work_cycles)], ['mean', grouped(balance.mean_work_cycles)],
  ['imbalance (max / mean)', balance.imbalance.toFixed(2)]], [0]));
tablesBox.appendChild(table('Slowest tiles', ['tile', 'steps', 'work', 'time', 'warnings'],
  balance.slowest_tiles.map(function (tile) {
    return [tile.physical_tile, grouped(tile.steps), grouped(tile.work_cycles), time(tile.work_cycles), tile.warnings];
  }), []));
var warningBox = document.getElementById('warnings');
summary.notes.forEach(function (note) { warningBox.appendChild(element('div', 'note: ' + note)); });
summary.warnings.slice(0, 200).forEach(function (warning) { warningBox.appendChild(element('div', 'warning: ' + warning.message)); });
if (summary.warnings.length > 200) { warningBox.appendChild(element('div', '\u2026 ' + (summary.warnings.length - 200) + ' more warnings')); }
var warnedTiles = new Set(summary.warnings.map(function (warning) { return warning.tile_index; }));
var slowestTile = balance.slowest_tiles.length ? balance.slowest_tiles[0].physical_tile : -1;

var legend = document.getElementById('legend');
KINDS.forEach(function (kind, index) {
  var swatch = element('span');
  swatch.style.background = KIND_COLOURS[index];
  legend.appendChild(swatch);
  legend.appendChild(document.createTextNode(kind));
});

// The timeline.
var canvas = document.getElementById('timeline');
var context = canvas.getContext('2d');
var box = document.getElementById('box');
var LABEL_WIDTH = 76, AXIS_HEIGHT = 22;
var laneHeight = Math.max(2, Math.min(22, Math.floor(640 / Math.max(tileCount, 1))));
var fullEnd = Math.max(meta.end, 1);
var viewStart = 0, viewEnd = fullEnd;
var labelKinds = new Uint8Array(meta.labels.length);
meta.labels.forEach(function (label, index) { labelKinds[index] = label.kind; });
function rgba(hex) {
  var value = parseInt(hex.slice(1), 16);
  return 0xff000000 | (value & 0xff) << 16 | (value & 0xff00) | (value >> 16 & 0xff);
}
var kindPixels = new Uint32Array(KIND_COLOURS.map(rgba).concat([rgba('#000000')]));
var plotWidth = 0;

function resize() {
  var width = Math.max(320, box.clientWidth - 2);
  canvas.width = width;
  canvas.height = AXIS_HEIGHT + tileCount * laneHeight;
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
  var scale = plotWidth / (viewEnd - viewStart);
  var height = tileCount * laneHeight;
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  var lanesDrawn = 0;
  if (height > 0 && plotWidth > 0) {
    var image = context.createImageData(plotWidth, height);
    var pixels = new Uint32Array(image.data.buffer);
    pixels.fill(0xffffffff);
    var barHeight = laneHeight > 4 ? laneHeight - 1 : laneHeight;
    for (var lane = 0; lane < tileCount; lane++) {
      var low = first[lane], high = first[lane + 1];
      while (low < high) { var middle = Math.floor((low + high) / 2); if (starts[middle] + lengths[middle] < viewStart) { low = middle + 1; } else { high = middle; } }
      var paintedColumn = -1, paintedLength = -1;
      var rowStart = lane * laneHeight * plotWidth;
      for (var sample = low; sample < first[lane + 1]; sample++) {
        var start = starts[sample];
        if (start > viewEnd) { break; }
        var length = lengths[sample];
        var left = Math.max(0, Math.floor((start - viewStart) * scale));
        var right = Math.min(plotWidth, Math.max(left + 1, Math.floor((start + length - viewStart) * scale)));
        if (left >= plotWidth) { break; }
        var pixel = kindPixels[labelKinds[labels[sample]]];
        var from = left;
        if (left === paintedColumn) {
          if (length <= paintedLength) { from = left + 1; }
        }
        for (var x = from; x < right; x++) {
          for (var row = 0; row < barHeight; row++) { pixels[rowStart + row * plotWidth + x] = pixel; }
        }
        if (right - 1 !== paintedColumn || length > paintedLength) { paintedColumn = right - 1; paintedLength = length; }
      }
      lanesDrawn++;
    }
    context.putImageData(image, LABEL_WIDTH, AXIS_HEIGHT);
  }
  // The longest steps.
  context.strokeStyle = '#e00000';
  context.lineWidth = 2;
  meta.longest.forEach(function (sample) {
    var lane = tileOfSample(sample);
    var left = (starts[sample] - viewStart) * scale, right = (starts[sample] + lengths[sample] - viewStart) * scale;
    if (right < 0 || left > plotWidth) { return; }
    left = Math.max(left, 0); right = Math.min(right, plotWidth);
    context.strokeRect(LABEL_WIDTH + left - 1, AXIS_HEIGHT + lane * laneHeight - 1, Math.max(right - left, 1) + 2, laneHeight + 1);
  });
  // Lane names.
  context.fillStyle = '#222';
  context.font = '11px system-ui, sans-serif';
  context.textBaseline = 'middle';
  var every = Math.max(1, Math.ceil(12 / laneHeight));
  for (lane = 0; lane < tileCount; lane++) {
    var marked = tiles[lane] === slowestTile || warnedTiles.has(lane);
    if (lane % every !== 0 && !marked) { continue; }
    context.fillStyle = tiles[lane] === slowestTile ? '#e00000' : warnedTiles.has(lane) ? '#a06000' : '#222';
    context.fillText('tile ' + tiles[lane], 4, AXIS_HEIGHT + lane * laneHeight + laneHeight / 2);
  }
  // Time axis.
  context.fillStyle = '#222';
  context.strokeStyle = '#999';
  context.lineWidth = 1;
  context.textBaseline = 'top';
  var step = niceStep(viewEnd - viewStart, plotWidth);
  for (var tick = Math.ceil(viewStart / step) * step; tick <= viewEnd; tick += step) {
    var at = LABEL_WIDTH + (tick - viewStart) * scale;
    context.beginPath(); context.moveTo(at + 0.5, AXIS_HEIGHT - 6); context.lineTo(at + 0.5, AXIS_HEIGHT); context.stroke();
    context.fillText(time(tick), at + 2, 2);
  }
  body.dataset.lanes = String(lanesDrawn);
}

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

// The sample under a point of the canvas, or -1.
function sampleAt(x, y) {
  var lane = Math.floor((y - AXIS_HEIGHT) / laneHeight);
  if (lane < 0 || lane >= tileCount || x < LABEL_WIDTH) { return -1; }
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
    'tile ' + tiles[lane] + ', step ' + (localIndex ? localIndex[sample] : position),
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
