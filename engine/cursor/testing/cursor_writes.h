#pragma once
// The cursor with the parts it hands out (record writer, ranges, search, bookmarks),
// for the tests of the rooms below those parts' rooms (core, filter, ...),
// which fill, restrict and search their tables through the parts but may
// not include them themselves.

#include "engine/cursor/core/cursor_changes.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/order/cursor_bookmarks.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_filtering.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/order/cursor_ranges.h"
#include "engine/cursor/order/cursor_search.h"
#include "engine/cursor/write/record_writer.h"
