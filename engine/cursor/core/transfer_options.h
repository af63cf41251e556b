#pragma once
// The options of a table's text import and export and of its streams, which
// a remote cursor's twin sends on (transfer/text_transfer.h and
// transfer/table_stream.h tell the formats).

#include <cstdint>
#include <exception>

#include "engine/cursor/storage/cursor_table.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

struct TTextTransferOptions {
  char Delimiter = ',';
  AnsiString DateFormat = "yyyy-mm-dd";
  AnsiString TimeFormat = "hh:mm:ss.zzz ampm";
  char DecSeparator = '.';
  // Export: a first row of field names; import: the first row names the
  // fields (by name, ASCII case ignored) and the field list must be empty.
  bool Headers = false;
  // Progress reaches the cursor's progress callback in steps of at least
  // this many percent (the session's progress percentage), ending with 100.
  uint16_t ProgressStep = 10;
};

inline constexpr uint8_t STREAM_MODE_PLAIN = 0;
inline constexpr uint8_t STREAM_MODE_RECORDS = 1;
inline constexpr uint8_t STREAM_MODE_CACHED = 2;

// Operation types and responses of the cache-error callback.
inline constexpr uint8_t CACHE_OPERATION_APPEND = 0;
inline constexpr uint8_t CACHE_OPERATION_MODIFY = 1;
inline constexpr uint8_t CACHE_OPERATION_DELETE = 2;
inline constexpr uint8_t CACHE_RESPONSE_FAIL = 0;   // raise the error again, stop
inline constexpr uint8_t CACHE_RESPONSE_ABORT = 1;  // stop with the silent abort
inline constexpr uint8_t CACHE_RESPONSE_RETRY = 2;  // the same operation again
// Any other response leaves the record unapplied and goes on.

// Called with the record number, the record size, the new record buffer
// (which it may correct for a retry), the old record (the table's for a
// modify or delete, the new values for an append), the error, the operation
// and whether this is a retry. `response` enters as CACHE_RESPONSE_FAIL.
using pCacheErrorCallback = bool (*)(void* clientData, int32_t recordNumber, uint16_t recordSize,
                                     uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                                     const std::exception& e, uint8_t operationType, bool retrying,
                                     uint8_t& response);

struct TStreamOptions {
  // Progress reaches the cursor's progress callback in steps of at least
  // this many percent, ending with 100.
  uint16_t ProgressStep = 10;
  TCursorCallback<pCacheErrorCallback> CacheError;
};

}  // namespace korval
