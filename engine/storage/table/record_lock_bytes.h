#pragma once
// TRecordLockBytes (TDataFile::LockBytes()): the operating-system locks on
// bytes of a data file that stand for its records, its whole table and its
// semaphores, one attempt each (data_file.cpp holds the bodies and the
// layout). True when taken or released.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korval {

class TDataFile;

class TRecordLockBytes {
public:
  explicit TRecordLockBytes(TDataFile& file) noexcept : FFile(file) {}

  bool LockRecord(int32_t recordToLock) const;
  // The bytes of records first .. last in one operating-system call, each
  // released as if locked alone.
  bool LockRecords(int32_t first, int32_t last) const;
  bool UnlockRecord(int32_t recordToUnlock) const;
  // Unlocks the records in turn, in as few operating-system calls as the
  // held locks allow (highest number first makes the fewest); returns how
  // many, from the first, are released.
  size_t UnlockRecords(std::span<const int32_t> recordsToUnlock) const;
  bool LockTable() const;
  bool UnlockTable() const;
  bool LockSemaphore(int32_t semaphoreToLock) const;
  bool UnlockSemaphore(int32_t semaphoreToUnlock) const;

private:
  TDataFile& FFile;
};

}  // namespace korval
