// The fixed parts of the profile pages: markup and style before the data,
// and the script that reads the data and draws the page. A page is HEAD,
// its data elements, SCRIPT_START, the part of its kind (SUMMARY_SCRIPT for
// one report, COMPARISON_SCRIPT for two runs) and TAIL, in this order: the
// parts share one script scope.
#pragma once

#include <string_view>

namespace zor::profile_page {

// Opens the document and the body, up to where the data elements go.
extern const std::string_view HEAD;
// Opens the script: reads the lanes' columns and defines what both kinds of
// page use (number and time texts, sortable tables, lane names and marks).
extern const std::string_view SCRIPT_START;
// The tables, notes and warnings of one report's summary ("zor-summary").
extern const std::string_view SUMMARY_SCRIPT;
// The delta tables and notes of a comparison of two runs
// ("zor-comparison").
extern const std::string_view COMPARISON_SCRIPT;
// The timeline of the lanes, the end of the script and of the document.
extern const std::string_view TAIL;

}  // namespace zor::profile_page
