/*
 * Maps a sequential stream onto the cursor's offset-based BLOB calls. The constructor picks the
 * record buffer, decides whether the BLOB has to be opened and then sets FOpened; while that flag
 * is false, reads, writes and size changes do nothing. A write, resize or truncation sets
 * FModified, which the destructor uses to choose between freeing the BLOB and leaving it open, and
 * to announce the change. The cursor is fetched from the dataset at each call, so a stream must be
 * destroyed before its dataset closes.
 */
#include "engine/components/korval_blob_stream.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/components/korval_dataset.h"
#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/data_cursor.h"
#include "platform/dataset/db_messages.h"
#include "platform/dataset/field.h"

namespace korval {

using fw::TDataSetState;

namespace {

// Stream positions and counts as the engine's 32-bit BLOB offsets; the
// engine refuses what passes 2^31 − 1.
int32_t Clamp32(int64_t value) {
  // A negative value becomes 0 and 3,000,000,000 becomes 2,147,483,647, so the narrowing cast
  // cannot wrap round to a negative offset.
  return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TKORVALBlobStream::TKORVALBlobStream(TKORVALDataSet& dataSet, fw::TField& field,
                                     fw::TBlobStreamMode mode)
    : FDataSet(dataSet), FField(field), FFieldNo(uint16_t(std::max(field.FieldNo(), 0))) {
  FBuffer = dataSet.GetActiveRecordBuffer();
  TDataCursor* cursor = dataSet.Handle();
  // With no record, no cursor or no engine field number (numbers below 1 were stored as 0), the
  // stream stays unopened and acts as empty instead of raising an error.
  if (FBuffer == nullptr || cursor == nullptr || FFieldNo == 0) return;
  const TDataSetState state = dataSet.State();
  const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                       state == TDataSetState::dsSetKey;
  FReleaseAlways = state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue;
  const bool physical = dataSet.PhysicalFields();
  // When an earlier stream of the same edit left the BLOB open, it is used as it stands: neither
  // the read-only check nor a second OpenBlob runs.
  FWasOpen =
      editing && !FReleaseAlways && cursor->Blobs().ValidBlobHandle(FFieldNo, FBuffer, physical);
  if (!FWasOpen) {
    TBlobOpenMode engineMode = TBlobOpenMode::ReadOnly;
    if (mode != fw::TBlobStreamMode::bmRead) {
      if (field.ReadOnly()) {
        fw::DatabaseErrorFmt(fw::msg::SFieldReadOnly, {field.DisplayName()}, &dataSet);
      }
      engineMode = TBlobOpenMode::ReadWrite;
      if (!editing) {
        if (!dataSet.IsSingleRecord()) fw::DatabaseError(fw::msg::SNotEditModes, &dataSet);
        // The stream mode is lowered together with the engine mode, because a bmWrite left in
        // place would reach Truncate below.
        mode = fw::TBlobStreamMode::bmRead;
        engineMode = TBlobOpenMode::ReadOnly;
      }
    }
    cursor->Blobs().OpenBlob(FFieldNo, FBuffer, engineMode, physical);
  }
  FOpened = true;
  // FPosition is still 0, so this cuts the BLOB to nothing. It also sets FModified, so opening
  // with bmWrite counts as a change even if no byte follows.
  if (mode == fw::TBlobStreamMode::bmWrite) Truncate();
}

TKORVALBlobStream::~TKORVALBlobStream() {
  if (!FOpened) return;
  try {
    // A changed BLOB stays open with its record until post or cancel.
    if (FReleaseAlways || !(FModified || FWasOpen)) {
      FDataSet.Handle()->Blobs().FreeBlob(FFieldNo, FBuffer, FDataSet.PhysicalFields());
    }
    // One event per stream, however many writes it made.
    if (FModified) {
      FDataSet.DataEvent(fw::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&FField));
    }
  } catch (const std::exception& error) {
    fw::HandleException(error);
  }
}

int64_t TKORVALBlobStream::Read(std::span<uint8_t> buffer) {
  if (!FOpened || buffer.empty()) return 0;
  const int32_t count = Clamp32(int64_t(buffer.size()));
  // The position advances by the bytes delivered, which may be fewer than were asked for.
  const int32_t read = FDataSet.Handle()->Blobs().GetBlob(FFieldNo, FBuffer, FPosition, count,
                                                          buffer.data(), FDataSet.PhysicalFields());
  FPosition += read;
  return read;
}

int64_t TKORVALBlobStream::Write(std::span<const uint8_t> buffer) {
  if (!FOpened) return 0;
  const int32_t count = Clamp32(int64_t(buffer.size()));
  FDataSet.Handle()->Blobs().PutBlob(FFieldNo, FBuffer, FPosition, buffer.data(), count,
                                     FDataSet.PhysicalFields());
  FPosition += count;
  FModified = true;
  return count;
}

int64_t TKORVALBlobStream::Seek(int64_t offset, fw::TSeekOrigin origin) {
  switch (origin) {
    case fw::TSeekOrigin::soBeginning:
      FPosition = Clamp32(offset);
      break;
    case fw::TSeekOrigin::soCurrent:
      // The sum is made in 64 bits before clamping: from position 5, an offset of −10 gives 0.
      FPosition = Clamp32(FPosition + offset);
      break;
    case fw::TSeekOrigin::soEnd:
      FPosition = Clamp32(Size() + offset);
      break;
  }
  return FPosition;
}

int64_t TKORVALBlobStream::Size() {
  if (!FOpened) return 0;
  return FDataSet.Handle()->Blobs().GetBlobSize(FFieldNo, FBuffer, FDataSet.PhysicalFields());
}

void TKORVALBlobStream::SetSize(int64_t size) {
  if (!FOpened) return;
  // Growing from 10 to 15 bytes puts five zeros at offset 10. FPosition is not moved, so after a
  // cut it may lie past the end. An equal size returns before FModified is set and causes no
  // change event.
  const int64_t current = Size();
  const int32_t wanted = Clamp32(size);
  if (wanted > current) {
    const std::vector<uint8_t> zeros(size_t(wanted - current), 0);
    FDataSet.Handle()->Blobs().PutBlob(FFieldNo, FBuffer, int32_t(current), zeros.data(),
                                       int32_t(zeros.size()), FDataSet.PhysicalFields());
  } else if (wanted < current) {
    FDataSet.Handle()->Blobs().TruncateBlob(FFieldNo, FBuffer, wanted, FDataSet.PhysicalFields());
  } else {
    return;
  }
  FModified = true;
}

void TKORVALBlobStream::Truncate() {
  if (!FOpened) return;
  FDataSet.Handle()->Blobs().TruncateBlob(FFieldNo, FBuffer, FPosition, FDataSet.PhysicalFields());
  FModified = true;
}

}  // namespace korval
