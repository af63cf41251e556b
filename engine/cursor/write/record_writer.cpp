// The cursor's record operations handed to its record writer.

#include "engine/cursor/write/record_writer.h"

#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/cursor_steps.h"
#include "engine/cursor/write/cursor_record_blobs.h"

namespace korval {

// FOwnBlobWrites is declared before FBlobWrites, so get() reads a pointer already set;
// SetBlobWrites may later redirect the writes.
TRecordWriter::TRecordWriter(TDataCursor& cursor)
    : TCursorPart(cursor),
      FOwnBlobWrites(std::make_unique<TCursorRecordBlobs>(FState)),
      FBlobWrites(FOwnBlobWrites.get()) {}

// Defined here because the header only forward-declares TRecordBlobWrites, which the unique_ptr
// member must see complete to delete.
TRecordWriter::~TRecordWriter() = default;

void TCursorPartDeleter::operator()(TRecordWriter* part) const noexcept { delete part; }

TCursorPartPtr<TRecordWriter> MakeRecordWriter(TDataCursor& cursor) {
  return TCursorPartPtr<TRecordWriter>(new TRecordWriter(cursor));
}

// FWriter is dereferenced unchecked, so the writer must exist by then.
void TCursorSteps::ClearIndexWriters() noexcept { FState.FWriter->ClearIndexWriters(); }

}  // namespace korval
