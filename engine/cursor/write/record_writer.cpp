// The cursor's record operations handed to its record writer.

#include "engine/cursor/write/record_writer.h"

#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/write/cursor_record_blobs.h"
#include "engine/cursor/write/cursor_text_index.h"

namespace korval {

TRecordWriter::TRecordWriter(TDataCursor& cursor)
    : FCursor(cursor),
      FOwnBlobWrites(std::make_unique<TCursorRecordBlobs>(cursor)),
      FBlobWrites(FOwnBlobWrites.get()) {}

TRecordWriter::~TRecordWriter() = default;

void TDataCursor::TRecordWriterDeleter::operator()(TRecordWriter* writer) const noexcept {
  delete writer;
}

std::unique_ptr<TRecordWriter, TDataCursor::TRecordWriterDeleter> TDataCursor::MakeRecordWriter(
    TDataCursor& cursor) {
  return std::unique_ptr<TRecordWriter, TRecordWriterDeleter>(new TRecordWriter(cursor));
}

void TDataCursor::ClearIndexWriters() noexcept { FWriter->ClearIndexWriters(); }

}  // namespace korval
