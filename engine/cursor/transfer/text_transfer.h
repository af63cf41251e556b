#pragma once
// Delimited text import and export of a cursor's records.
//
// File layout: rows of values separated by one delimiter byte, each row ended
// by CR LF (import also takes a bare LF), no byte-order mark, no trailing
// delimiter. Strings are written in double quotes with inner quotes doubled;
// BLOB and memo fields and null values are written as nothing. Import takes
// values quoted with ' or " (the quote doubled inside stands for one) or bare.
//
// Both directions move the file through one transfer buffer of
// TEXT_TRANSFER_BUFFER_SIZE bytes. Import only parses up to the last line
// feed of a chunk and carries the unparsed tail to the front of the next
// one, so a row (and any value in it) is never cut at a chunk boundary; a
// row that does not fit the buffer is refused. Since the row lexer never
// lets a quoted value run over a line end, a CR LF can only end a row.
//
// Errors: 11310 for export, 11309 for import, carrying the lexer's messages
// with line (counted within the chunk) and column. Records appended before
// an import fails stay appended.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/cursor/core/transfer_options.h"
#include "engine/storage/values/field_types.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
using rtl::AnsiString;

inline constexpr int32_t TEXT_TRANSFER_BUFFER_SIZE = 65536;
// Longest value text import converts and export produces for a non-string.
inline constexpr size_t TEXT_TRANSFER_VALUE_WIDTH = 512;

// Writes the cursor's visible records, in its order, as rows of `fields`
// (the cursor's field definitions; only FieldNum, FieldName and DataType
// matter). An existing file is replaced. The number of records written.
int32_t ExportTable(TDataCursor& cursor, std::string_view exportToFile,
                    std::span<const TFieldDefinition> fields, const TTextTransferOptions& options);

// Appends one record per row of the file. The n-th value of a row goes to
// the n-th field of `fields`; missing values keep the field's initial
// value (null or its default). The number of records appended.
int32_t ImportTable(TDataCursor& cursor, std::string_view fileToImport,
                    std::span<const TFieldDefinition> fields, const TTextTransferOptions& options);

}  // namespace korval
