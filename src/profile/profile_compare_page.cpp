// The part of the profile page script that shows a comparison of two runs.
#include "profile/profile_html_page.hpp"

namespace zor::profile_page {

// Runs between the common script start and the tail, so it reads the JSON from
// write_comparison_json and uses the shared helpers; laneOfTile and showRange from the tail are
// reached only from row clicks. phaseName must match the names of phase rows, "epoch E phase P",
// or "phase P" when the epoch is 0, for their spans to be found. deltaClass grades by size: a
// faster row at -30 % gives faster-3, a slower row at 8 % gives slower-2, and a null percent
// counts as 100. Null percents sort as -Infinity. Only the new-run lanes of the tile whose cycles
// grew most are marked slowest.
const std::string_view COMPARISON_SCRIPT = R"page(var comparison = json('zor-comparison');
document.title = 'Zor profile comparison';
document.getElementById('title').textContent = 'Zor profile comparison: ' + meta.runs[0] + ' (base) and ' +
    meta.runs[1] + ' (new)' + (clockHz ? ', clock ' + grouped(clockHz) + ' Hz' : ', in cycles');

function signed(number) { return (number > 0 ? '+' : '') + grouped(number); }
function change(entry) {
  if (entry.status === 'added' || entry.status === 'removed') { return entry.status; }
  if (entry.delta_percent === null) { return ''; }
  return (entry.delta_percent > 0 ? '+' : '') + entry.delta_percent.toFixed(1) + ' %';
}
function steps(entry) {
  return entry.base_steps === entry.new_steps ? grouped(entry.new_steps)
                                              : grouped(entry.base_steps) + ' \u2192 ' + grouped(entry.new_steps);
}

// Both runs' lanes of a tile, zoomed to the steps of both.
function showTileRuns(physical) {
  var start = Infinity, end = 0;
  for (var lane = 0; lane < tileCount; lane++) {
    if (tiles[lane] === physical && first[lane + 1] > first[lane]) {
      var last = first[lane + 1] - 1;
      start = Math.min(start, starts[first[lane]]);
      end = Math.max(end, starts[last] + lengths[last]);
    }
  }
  if (start > end) { start = 0; }
  showRange(start, end, laneOfTile.get(physical));
}

// Where each phase lies in either run, by the name the comparison gives it.
function phaseName(label) { return (label.epoch ? 'epoch ' + label.epoch + ' ' : '') + 'phase ' + label.phase; }
var phaseSpans = new Map();
var spanOfLabel = meta.labels.map(function (label) {
  var name = phaseName(label);
  if (!phaseSpans.has(name)) { phaseSpans.set(name, { start: Infinity, end: 0 }); }
  return phaseSpans.get(name);
});
for (i = 0; i < lengths.length; i++) {
  var phaseSpan = spanOfLabel[labels[i]];
  phaseSpan.start = Math.min(phaseSpan.start, starts[i]);
  phaseSpan.end = Math.max(phaseSpan.end, starts[i] + lengths[i]);
}

function actionOf(entry) {
  if (entry.group === 'kind' || entry.group === 'operation' || entry.group === 'kernel') {
    return function () { highlight(entry.group, entry.name); };
  }
  if (entry.group === 'tile') { return function () { showTileRuns(Number(entry.name)); }; }
  var span = entry.group === 'phase' ? phaseSpans.get(entry.name) : null;
  if (span && span.start <= span.end) { return function () { showRange(span.start, span.end); }; }
  return undefined;
}

// The class of a delta cell: red for slower, green for faster, deeper the
// larger the change (from 5 % and from 25 %); none for noise.
function deltaClass(entry) {
  if (entry.status === 'same') { return ''; }
  var size = entry.delta_percent === null ? 100 : Math.abs(entry.delta_percent);
  var depth = size >= 25 ? 3 : size >= 5 ? 2 : 1;
  return (entry.status === 'faster' || entry.status === 'removed' ? 'faster-' : 'slower-') + depth;
}
// A phase's slowest tile in both runs: "3", or both with an arrow when it moved.
function slowestTiles(entry) {
  var before = entry.base_slowest_tile === null ? '\u2013' : String(entry.base_slowest_tile);
  var after = entry.new_slowest_tile === null ? '\u2013' : String(entry.new_slowest_tile);
  return before === after ? after : before + ' \u2192 ' + after;
}

// A row per figure: its name (with its group where groups mix), both runs'
// cycles, the change, the steps and, for phases, the slowest tile; sorting
// by "delta %" puts rows without a base last.
var deltaHeaders = ['base', 'new', 'delta', 'delta %', 'steps', 'status'];
function deltaRows(entries, withGroup) {
  return entries.map(function (entry) {
    var name = entry.name === '' ? '(none)' : entry.name;
    var shown = withGroup && entry.group !== 'phase' ? entry.group + ' ' + name : name;
    var colour = deltaClass(entry);
    var cells = [shown, grouped(entry.base_cycles), grouped(entry.new_cycles), signed(entry.delta_cycles),
                 change(entry), steps(entry), entry.status];
    var keys = [shown, entry.base_cycles, entry.new_cycles, entry.delta_cycles,
                entry.delta_percent === null ? -Infinity : entry.delta_percent, entry.new_steps, entry.status];
    if (!withGroup && entry.group === 'phase') {
      cells.push(slowestTiles(entry));
      keys.push(entry.new_slowest_tile === null ? -1 : entry.new_slowest_tile);
    }
    return row(cells, keys, actionOf(entry), ['', '', '', colour, colour, '', '']);
  });
}
function rowsOf(group) { return comparison.rows.filter(function (entry) { return entry.group === group; }); }

if (comparison.regressions) {
  tablesBox.appendChild(table('Regressions above ' + comparison.threshold_percent + ' %', [''].concat(deltaHeaders),
                              deltaRows(comparison.regressions, true), [0]));
}
// What changed most, whatever its group, as zorpkg profile-diff opens.
if (comparison.largest_changes.length) {
  tablesBox.appendChild(table('Largest changes', [''].concat(deltaHeaders), deltaRows(comparison.largest_changes, true),
                              [0]));
}
tablesBox.appendChild(table('Run', ['run'].concat(deltaHeaders), deltaRows(rowsOf('run'), false), [0]));
[['By kind', 'kind'], ['By operation', 'operation'], ['By kernel', 'kernel'], ['By tile (work cycles)', 'tile'],
 ['By phase (slowest tile\u2019s work)', 'phase']].forEach(function (entry) {
  // A group without rows was left out of the comparison (or has nothing to
  // compare): no table for it.
  var entries = rowsOf(entry[1]);
  if (entries.length) {
    var headers = [entry[1]].concat(deltaHeaders, entry[1] === 'phase' ? ['slowest tile'] : []);
    tablesBox.appendChild(table(entry[0], headers, deltaRows(entries, false), [0]));
  }
});

// The runs' notes on their figures first; the tile that got slowest is
// marked on its new lane.
[['base', comparison.base], ['new', comparison.new]].forEach(function (side) {
  side[1].notes.forEach(function (note) {
    warningBox.appendChild(element('div', 'note (' + side[0] + '): ' + note, 'note'));
  });
});
if (comparison.steps_appeared || comparison.steps_vanished) {
  warningBox.appendChild(element('div', 'steps: ' + grouped(comparison.steps_appeared) + ' appeared, ' +
                                        grouped(comparison.steps_vanished) + ' vanished', 'note'));
}
var slowerTiles = rowsOf('tile').filter(function (entry) { return entry.delta_cycles > 0; });
if (slowerTiles.length) {
  var slowestChange = slowerTiles.reduce(function (a, b) { return b.delta_cycles > a.delta_cycles ? b : a; });
  tiles.forEach(function (tile, lane) {
    if (String(tile) === slowestChange.name && meta.lane_runs[lane] === 1) { laneMarks.set(lane, 'slowest'); }
  });
}
)page";

}  // namespace zor::profile_page
