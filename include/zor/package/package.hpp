// Everything the library offers.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/chrome_trace.hpp>
#include <zor/package/debug_text.hpp>
#include <zor/package/diff.hpp>
#include <zor/package/element_types.hpp>
#include <zor/package/error.hpp>
#include <zor/package/extract.hpp>
#include <zor/package/fields.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/frequency.hpp>
#include <zor/package/log.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/memory_map.hpp>
#include <zor/package/model.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/opened_files.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/profile.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>
#include <zor/package/quoted.hpp>
#include <zor/package/validate.hpp>
#include <zor/package/version.hpp>
#include <zor/package/warnings.hpp>
