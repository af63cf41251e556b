#pragma once
// TKORVALBlobStream: a stream over one BLOB field of the record the dataset
// shows in its current state, for one read or write of that field.
//
// Reading opens the BLOB read-only and frees it again when the stream goes.
// Writing needs an edit state (a single-record dataset outside one reads
// instead): the BLOB is opened read-write in the record buffer and stays
// open with the record until it is posted or cancelled, so a second stream
// in the same edit continues on it. bmWrite empties the BLOB first.

#include <cstdint>
#include <span>

#include "platform/dataset/strings.h"

namespace fw {
class TField;
enum class TBlobStreamMode : uint8_t;
}  // namespace fw

namespace korval {

class TKORVALDataSet;

class TKORVALBlobStream final : public fw::TStream {
public:
  TKORVALBlobStream(TKORVALDataSet& dataSet, fw::TField& field, fw::TBlobStreamMode mode);
  ~TKORVALBlobStream() override;
  TKORVALBlobStream(const TKORVALBlobStream&) = delete;
  TKORVALBlobStream& operator=(const TKORVALBlobStream&) = delete;

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> buffer) override;
  // No bounds check: a position past the end reads nothing.
  int64_t Seek(int64_t offset, fw::TSeekOrigin origin) override;
  int64_t Size() override;
  // Longer: zero bytes are written up to the new size; shorter: truncated.
  void SetSize(int64_t size) override;
  // Cuts the BLOB at the current position.
  void Truncate();

private:
  TKORVALDataSet& FDataSet;
  fw::TField& FField;
  uint8_t* FBuffer = nullptr;  // the record buffer the BLOB belongs to
  uint16_t FFieldNo = 0;
  bool FOpened = false;
  bool FWasOpen = false;  // opened by an earlier write of the same edit
  bool FModified = false;
  bool FReleaseAlways = false;  // filter and old-value records
  int32_t FPosition = 0;
};

}  // namespace korval
