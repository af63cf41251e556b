#pragma once
// TCacheJournaling (TBufferedFile::Journaling()): what the table's rollback
// journal saves of a file ahead of a flush, and the file images it saves
// from.

#include "engine/storage/cache/buffered_file.h"

namespace korval {

class TCacheJournaling {
public:
  explicit TCacheJournaling(TBufferedFile& file) noexcept : FFile(file) {}

  // Saves in `journal` the old bytes of the header and of every changed
  // block, which a flush and the header write that follows it overwrite:
  // from the block's file image when the cache kept one, else read from the
  // file. Nothing when no block is changed; true when a block is.
  bool JournalQueuedWrites(TRollbackJournal& journal) { return FFile.JournalQueuedWrites(journal); }
  // Saves in `journal` the header bytes a header write overwrites: the
  // header's file image when one is kept (the last whole header read or
  // written), else read from the file.
  void JournalHeader(TRollbackJournal& journal) { FFile.JournalHeader(journal); }
  // Forgets every file image (TBuffer::FileImage and the header's): the
  // file was written past the cache (a journal put old bytes back).
  void ForgetFileImages() noexcept { FFile.ForgetFileImages(); }

private:
  TBufferedFile& FFile;
};

inline TCacheJournaling TBufferedFile::Journaling() noexcept { return TCacheJournaling(*this); }

}  // namespace korval
