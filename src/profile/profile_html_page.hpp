// The fixed parts of the profile page: markup and style before the data, and
// the script that reads the data and draws the page.
#pragma once

#include <string_view>

namespace zor::profile_page {

// Opens the document and the body, up to where the data elements go.
extern const std::string_view HEAD;
// The drawing script and the end of the document.
extern const std::string_view TAIL;

}  // namespace zor::profile_page
