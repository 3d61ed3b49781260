/*
 * Builds the self-contained HTML page for tile memory maps. page_data packs the tiles into compact
 * JSON, and memory_page places it in an application/json script element between the static head
 * and the drawing script, which reads it back by id. The data layout and the script's indexing
 * must change together: each range is five numbers (STRIDE in the script), and a kind indexes
 * KINDS and COLOURS. Kind 7 is drawn as free space, and ranges with a kind below 2 are named
 * "segment" plus their record.
 */
#include "memory_page.hpp"

#include <zor/package/json.hpp>
#include <zor/package/string_sink.hpp>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zorpkg {
namespace {

// The script's data: each tile as [number, used, largest free block, its
// start, [start, end, kind, name index, record, ...]], the names once each.
std::string page_data(const std::vector<zor::TileMemoryMap>& tiles) {
  // Gives each distinct range name one index into the names array, so a name shared by many ranges
  // is written once.
  std::unordered_map<std::string_view, std::size_t> name_index;
  zor::StringSink names;
  // Names go through a JsonWriter into their own string so that they are escaped as JSON texts;
  // the numbers are formatted straight into `data`.
  zor::JsonWriter writer(names);
  writer.begin_array();
  // "{{" is fmt's escape for a literal brace. Base and size let the script place each range as a
  // percentage of the tile's memory.
  std::string data = fmt::format("{{\"base\":{},\"size\":{},\"tiles\":[", zor::TILE_MEMORY_BASE, zor::TILE_MEMORY_SIZE);
  for (std::size_t position = 0; position < tiles.size(); ++position) {
    const auto& tile = tiles[position];
    // Opens the tile as [number, used, largest free block, its start, [ ; only the first tile goes
    // without a leading comma.
    data += fmt::format("{}[{},{},{},{},[", position == 0 ? "" : ",", tile.physical_tile, tile.use.used,
                        tile.use.largest_free_block, tile.use.largest_free_start);
    for (std::size_t index = 0; index < tile.ranges.size(); ++index) {
      const auto& range = tile.ranges[index];
      // Using the map's current size as the new index numbers names 0, 1, 2 in the order
      // writer.text appends them. A name seen before keeps its first index, so ranges named a, b,
      // a get 0, 1, 0 with names ["a","b"].
      const auto [name, added] = name_index.try_emplace(range.name, name_index.size());
      if (added) {
        writer.text(range.name);
      }
      // Five numbers per range, the script's STRIDE; the kind is written as its number so that it
      // can index the script's arrays.
      data += fmt::format("{}{},{},{},{},{}", index == 0 ? "" : ",", range.start, range.end,
                          static_cast<unsigned>(range.kind), name->second, range.record);
    }
    data += "]]";
  }
  writer.end_array();
  static_cast<void>(writer.finish());  // a string sink refuses nothing
  data += "],\"names\":" + names.text() + "}";
  // '<' stands only inside texts: escaped, no name can close the script.
  std::string safe;
  safe.reserve(data.size());
  for (const char c : data) {
    safe += c == '<' ? std::string("\\u003c") : std::string(1, c);
  }
  return safe;
}

// Styles for the grid of tile cells, the bar of ranges (free ranges lie beneath the others at
// z-index 0) and the range table.
constexpr std::string_view PAGE_HEAD = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Memory map</title>
<style>
body { font: 13px sans-serif; margin: 12px; color: #222; background: #fff; }
h1 { font-size: 16px; margin: 0 0 8px; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, 34px); gap: 2px; margin: 8px 0; }
#grid div { height: 18px; font-size: 10px; line-height: 18px; text-align: center; cursor: pointer;
  border: 1px solid #ccc; overflow: hidden; }
#grid div.hit { outline: 2px solid #d62728; outline-offset: -1px; }
#grid div.chosen { border-color: #000; }
#bar { position: relative; height: 28px; border: 1px solid #888; margin: 8px 0; background: #fff; }
#bar div { position: absolute; box-sizing: border-box; min-width: 3px; z-index: 1; }
#bar div.free { min-width: 0; z-index: 0; }
table { border-collapse: collapse; }
td, th { padding: 1px 8px; text-align: right; font-family: monospace; }
td.l, th.l { text-align: left; }
.legend span { display: inline-block; width: 12px; height: 12px; margin: 0 4px 0 12px; vertical-align: middle; }
</style></head><body>
)";

// Draws the grid first; a click calls show(position) for the bar and the table. Kind k sits 3.5·k
// px from the top and 0.5·(7−k) px from the bottom, so overlapping kinds stay visible, and free
// space fills the bar's height. A search matches only kinds 2 to 6, never segments or free space.
// The body's data-* attributes record what is drawn and shown.
constexpr std::string_view PAGE_SCRIPT = R"(<script>
(function () {
var data = JSON.parse(document.getElementById('data').textContent);
var STRIDE = 5;  // numbers per range
var KINDS = ['data', 'zero', 'input', 'output', 'weight', 'region', 'symbol', 'free'];
var COLOURS = ['#4e79a7', '#a0cbe8', '#59a14f', '#f28e2b', '#b07aa1', '#edc948', '#9c755f', '#ffffff'];
function hex(n) { return '0x' + n.toString(16); }
function grouped(n) { return n.toLocaleString('en-US'); }
function shade(share) {  // white to dark blue with use
  var light = Math.round(245 - share * 190);
  return 'rgb(' + Math.round(light * 0.8) + ',' + Math.round(light * 0.9) + ',' + 255 + ')';
}
var legend = document.getElementById('legend');
KINDS.forEach(function (kind, index) {
  legend.insertAdjacentHTML('beforeend', '<span style="background:' + COLOURS[index] + ';border:1px solid #888"></span>' + kind);
});
var grid = document.getElementById('grid'), cells = [];
data.tiles.forEach(function (tile, position) {
  var cell = document.createElement('div');
  var share = tile[1] / data.size;
  cell.textContent = tile[0];
  cell.style.background = shade(share);
  if (share > 0.6) { cell.style.color = '#fff'; }
  cell.title = 'tile ' + tile[0] + ': ' + (share * 100).toFixed(1) + ' % used, largest free block ' + grouped(tile[2]) + ' bytes';
  cell.addEventListener('click', function () { show(position); });
  grid.appendChild(cell);
  cells.push(cell);
});
function show(position) {
  var tile = data.tiles[position], ranges = tile[4];
  cells.forEach(function (cell) { cell.classList.remove('chosen'); });
  cells[position].classList.add('chosen');
  document.getElementById('tile-title').textContent = 'Tile ' + tile[0] + ': ' + grouped(tile[1]) + ' bytes used, ' +
    grouped(data.size - tile[1]) + ' free, largest free block ' + grouped(tile[2]) + ' bytes';
  var bar = document.getElementById('bar'), rows = [];
  bar.textContent = '';
  // Ranges lie over others where they overlap: each kind has its band.
  // Segments are named by their place in the tile's list.
  function nameOf(i) { return ranges[i + 2] < 2 ? 'segment ' + ranges[i + 4] : data.names[ranges[i + 3]]; }
  for (var i = 0; i < ranges.length; i += STRIDE) {
    var start = ranges[i], end = ranges[i + 1], kind = ranges[i + 2], name = nameOf(i);
    var piece = document.createElement('div');
    piece.style.left = ((start - data.base) / data.size * 100) + '%';
    piece.style.width = ((end - start) / data.size * 100) + '%';
    piece.style.top = (kind === 7 ? 0 : kind * 3.5) + 'px';
    piece.style.bottom = (kind === 7 ? 0 : (7 - kind) * 0.5) + 'px';
    piece.style.background = COLOURS[kind];
    if (kind === 7) { piece.className = 'free'; }
    piece.title = KINDS[kind] + (name ? ' ' + name : '') + ': ' + hex(start) + '..' + hex(end) + ' (' + grouped(end - start) + ' bytes)';
    bar.appendChild(piece);
    rows.push('<tr><td class="l">' + hex(start) + '</td><td class="l">' + hex(end) + '</td><td>' + grouped(end - start) +
              '</td><td class="l">' + KINDS[kind] + '</td><td class="l"></td></tr>');
  }
  var body = document.getElementById('ranges');
  body.innerHTML = rows.join('');
  // Names as text, never as markup.
  for (var j = 0, row = 0; j < ranges.length; j += STRIDE, row++) {
    body.rows[row].cells[4].textContent = nameOf(j);
  }
  document.getElementById('tile').style.display = '';
  document.body.dataset.shownTile = tile[0];
  document.body.dataset.shownRanges = ranges.length / STRIDE;
}
document.getElementById('search').addEventListener('input', function (event) {
  var text = event.target.value.toLowerCase(), hits = 0;
  data.tiles.forEach(function (tile, position) {
    var hit = false, ranges = tile[4];
    for (var i = 0; text && !hit && i < ranges.length; i += STRIDE) {
      hit = ranges[i + 2] > 1 && ranges[i + 2] !== 7 && data.names[ranges[i + 3]].toLowerCase().indexOf(text) >= 0;
    }
    cells[position].classList.toggle('hit', hit);
    hits += hit ? 1 : 0;
  });
  document.getElementById('hits').textContent = text ? hits + ' tiles hold it' : '';
  document.body.dataset.hits = hits;
});
// A link to FILE#tile=N opens with tile N shown.
var linked = /^#tile=(\d+)$/.exec(location.hash);
if (linked) {
  data.tiles.forEach(function (tile, position) {
    if (String(tile[0]) === linked[1] && !document.body.dataset.shownTile) {
      show(position);
      cells[position].scrollIntoView({ block: 'center' });
    }
  });
}
document.body.dataset.status = 'drawn';
document.body.dataset.tiles = data.tiles.length;
})();
</script>
)";

// Escapes the four characters that matter in HTML text and attribute values; it is used for the
// file name in the heading.
std::string escaped_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string memory_page(const std::vector<zor::TileMemoryMap>& tiles, std::string_view file) {
  std::string page(PAGE_HEAD);
  // The ids written here (search, hits, grid, tile, tile-title, legend, bar, ranges) are the ones
  // the script looks up.
  page += fmt::format("<h1>Memory of {} tiles: {}</h1>\n", tiles.size(), escaped_html(file));
  page += "<div>Cells are tiles, darker the more of their memory is used; click one for its map. "
          "<input id=\"search\" placeholder=\"binding, region or symbol\" size=\"30\"> <span id=\"hits\"></span></div>\n"
          "<div id=\"grid\"></div>\n"
          "<div id=\"tile\" style=\"display:none\"><h2 id=\"tile-title\"></h2><div class=\"legend\" id=\"legend\"></div>"
          "<div id=\"bar\"></div>\n"
          "<table><thead><tr><th class=\"l\">start</th><th class=\"l\">end</th><th>size</th><th class=\"l\">kind</th>"
          "<th class=\"l\">name</th></tr></thead><tbody id=\"ranges\"></tbody></table></div>\n";
  // The data element comes before the script, so getElementById('data') finds it when the inline
  // script runs.
  page += "<script type=\"application/json\" id=\"data\">" + page_data(tiles) + "</script>\n";
  page += PAGE_SCRIPT;
  page += "</body></html>\n";
  return page;
}

}  // namespace zorpkg
