// Fuzz target of the readers of a remote cursor's replies.
//
// Input: one flag byte (bits 0 … 6: the record size in units of 4 bytes;
// bit 7: a BLOB list comes before the entries), then the bytes of a reply
// as a cursor keeps it (a 27-byte header, then the items). The reply is
// read as a read-ahead reply: a count, then that many read entries (result
// code, record, cursor state with the table's counters). Every input must
// either read whole or fail with the reply error (15002); no read may pass
// the bytes given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/cursor/remote/cursor_remote_codec.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korval;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const size_t recordSize = size_t(flags & 0x7F) * 4;
  const std::span<const uint8_t> buffer(data + 1, size - 1);
  TSavedReply reply(buffer, REPLY_HEADER_SIZE);
  try {
    if ((flags & 0x80) != 0) {
      for (const TRemoteBlobItem& blob : UnpackBlobList(reply))
        if (blob.Handle <= 0) std::abort();
    }
    for (int32_t count = UnpackCount(reply); count > 0; --count) {
      const uint16_t result = UnpackReadResult(reply);
      const std::span<const uint8_t> record = UnpackRecord(reply, recordSize, result != 0);
      if (record.size() != recordSize && !record.empty()) std::abort();
      const TRemoteCursorReply state = UnpackCursorReply(reply);
      if (state.Cursor.Bookmark.size() > MAX_KEY_BUFFER_SIZE) std::abort();
    }
    if (reply.Position() > buffer.size()) std::abort();
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_UNCOMPRESS) std::abort();
  }
  return 0;
}
