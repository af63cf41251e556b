#pragma once
// TBlobBuffer: one open BLOB of a cursor. It holds the BLOB's whole contents
// in memory from the moment it is opened until it is freed; the cursor's
// list of open BLOBs (open_blobs.h) registers it under a handle, and while it
// is open the record buffer's field holds the negated handle in place of the
// chain's first block number.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/support/handle_objects.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// How a BLOB is opened. Only ReadWrite accepts writes; a Copy is a private
// copy of the contents that is never stored, signed or given blocks.
enum class TBlobOpenMode : uint8_t { ReadOnly = 1, ReadWrite = 2, Copy = 3 };

class TBlobBuffer : public THandleObject {
public:
  TBlobBuffer(const TFieldDefinition& field, TBlobOpenMode mode, bool engineAllocated);

  const TFieldDefinition& FieldDefinition() const noexcept { return FFieldDefinition; }
  TBlobOpenMode OpenMode() const noexcept { return FOpenMode; }
  bool IsCopy() const noexcept { return FOpenMode == TBlobOpenMode::Copy; }

  // The contents, and the copy SaveBuffer took of them.
  const std::vector<uint8_t>& Buffer() const noexcept { return FBuffer; }
  const std::vector<uint8_t>& OldBuffer() const noexcept { return FOldBuffer; }
  int32_t Size() const noexcept { return static_cast<int32_t>(FBuffer.size()); }
  int32_t OldSize() const noexcept { return static_cast<int32_t>(FOldBuffer.size()); }
  // A new size marks the BLOB dirty; growing appends zero bytes.
  // REQUIRES: value >= 0.
  void SetSize(int32_t value);
  // Replaces the contents by what was loaded from the BLOB's chain; clean.
  void Load(std::vector<uint8_t>&& contents);
  // Copies `count` bytes from `offset` to `dest`.
  // REQUIRES: offset + count <= Size().
  void Read(size_t offset, size_t count, uint8_t* dest) const;
  // Copies `source` to `offset`, growing the contents to its end when they
  // are shorter; dirty. REQUIRES: offset + source.size() <= INT32_MAX.
  void Write(size_t offset, std::span<const uint8_t> source);

  // The caller's operations on an open BLOB, local or remote alike. The
  // range rule: offset and count are not negative and their sum stays
  // within 2^31 - 1 (callers raise their invalid-length error otherwise).
  static bool ValidRange(int64_t offset, int64_t count) noexcept;
  // Up to `readBytes` bytes from `offset` (none at or past the end); the
  // number copied. REQUIRES: ValidRange(offset, readBytes).
  int32_t ReadAt(int32_t offset, int32_t readBytes, uint8_t* dest) const;
  // Write and truncate take effect only on a BLOB opened for writing;
  // true when they did. REQUIRES: the range is valid.
  bool WriteAt(int32_t offset, std::span<const uint8_t> source);
  bool Truncate(int32_t newBytes);
  // The old contents := the contents (so that what a text index held of
  // them can be removed later).
  void SaveBuffer();

  // Changed since loaded or stored.
  bool IsDirty() const noexcept { return FIsDirty; }
  void SetDirty(bool value) noexcept { FIsDirty = value; }
  int32_t Signature() const noexcept { return FSignature; }
  void SetSignature(int32_t value) noexcept { FSignature = value; }
  // First block of the chain, 0 when there is none.
  int32_t BlockNumber() const noexcept { return FBlockNumber; }
  void SetBlockNumber(int32_t value) noexcept { FBlockNumber = value; }
  // The record the BLOB belongs to (0 for a record not stored yet).
  int32_t RecordNumber() const noexcept { return FRecordNumber; }
  void SetRecordNumber(int32_t value) noexcept { FRecordNumber = value; }

  // Opens of the BLOB not yet freed. Stays within 0 … 65535.
  uint16_t UseCount() const noexcept { return FUseCount; }
  void IncUseCount() noexcept;
  void DecUseCount() noexcept;
  // Opened by the engine for its own use rather than for the application.
  bool EngineAllocated() const noexcept { return FEngineAllocated; }
  void SetEngineAllocated(bool value) noexcept { FEngineAllocated = value; }
  // The server's handle of the BLOB on a remote session.
  int32_t RemoteID() const noexcept { return FRemoteID; }
  void SetRemoteID(int32_t value) noexcept { FRemoteID = value; }

private:
  bool FIsDirty = false;
  int32_t FSignature = 0;
  TFieldDefinition FFieldDefinition;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<uint8_t> FOldBuffer;
  TBlobOpenMode FOpenMode;
  uint16_t FUseCount = 0;
  bool FEngineAllocated;
  int32_t FRemoteID = 0;
};

}  // namespace korval
