#pragma once
// TTableLockBytes: the locks on bytes that stand for a table's records, its
// whole table and its semaphores, one attempt each; true when taken or
// released. TRecordLockBytes (TDataFile::LockBytes()) takes them as
// operating-system locks on bytes of the data file (data_file.cpp holds the
// bodies and the layout); a table of a remote session leaves them to the
// server (TRemoteTableFiles, table_remote_info.h).

#include <cstddef>
#include <cstdint>
#include <span>

namespace korval {

class TDataFile;

class TTableLockBytes {
public:
  // The bytes of records first .. last in one call, each released as if
  // locked alone.
  virtual bool LockRecords(int32_t first, int32_t last) const = 0;
  virtual bool UnlockRecord(int32_t recordToUnlock) const = 0;
  // Unlocks the records in turn, in as few calls as the held locks allow
  // (highest number first makes the fewest); returns how many, from the
  // first, are released.
  virtual size_t UnlockRecords(std::span<const int32_t> recordsToUnlock) const = 0;
  // The bytes of records first .. last, each held as a record's (locked
  // alone, in runs or around others), in one call: all or none released.
  virtual bool UnlockRecordRun(int32_t first, int32_t last) const = 0;
  virtual bool LockTable() const = 0;
  virtual bool UnlockTable() const = 0;
  virtual bool LockSemaphore(int32_t semaphoreToLock) const = 0;
  virtual bool UnlockSemaphore(int32_t semaphoreToUnlock) const = 0;

protected:
  TTableLockBytes() = default;
  TTableLockBytes(const TTableLockBytes&) = default;
  TTableLockBytes& operator=(const TTableLockBytes&) = default;
  ~TTableLockBytes() = default;
};

class TRecordLockBytes final : public TTableLockBytes {
public:
  explicit TRecordLockBytes(TDataFile& file) noexcept : FFile(file) {}

  bool LockRecord(int32_t recordToLock) const;
  bool LockRecords(int32_t first, int32_t last) const override;
  bool UnlockRecord(int32_t recordToUnlock) const override;
  size_t UnlockRecords(std::span<const int32_t> recordsToUnlock) const override;
  bool UnlockRecordRun(int32_t first, int32_t last) const override;
  bool LockTable() const override;
  bool UnlockTable() const override;
  bool LockSemaphore(int32_t semaphoreToLock) const override;
  bool UnlockSemaphore(int32_t semaphoreToUnlock) const override;

private:
  TDataFile& FFile;
};

}  // namespace korval
