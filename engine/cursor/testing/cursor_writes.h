#pragma once
// The cursor with its record writer, for the tests of the rooms below
// write/ (core, order, filter, ...), which fill their tables through the
// writer but may not include it themselves.

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/write/record_writer.h"
