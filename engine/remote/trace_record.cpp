#include "engine/remote/trace_record.h"

#include <span>
#include <string_view>

#include "engine/storage/support/coding.h"

namespace korval {
namespace {

// A short string: length byte, then 255 bytes of text cut on a character
// boundary, zero-filled.
void ShortString(TByteWriter& w, std::string_view text) {
  const size_t length = rtl::LeftBytesMbcs(text, 255);
  w.U8(static_cast<uint8_t>(length));
  w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), length));
  w.Zeros(255 - length);
}

}  // namespace

std::array<uint8_t, kTraceRecordSize> EncodeTraceRecord(const TDataTraceRecord& r) {
  std::array<uint8_t, kTraceRecordSize> bytes{};
  TByteWriter w(bytes);
  w.F64(r.DateTime);
  w.U8(r.EventType);
  w.I32(r.ElapsedTime);
  w.U8(r.RemoteEncryption ? 1 : 0);
  w.U8(r.RemoteCompression);
  ShortString(w, r.RemoteHost);
  ShortString(w, r.RemoteAddress);
  w.I32(r.RemotePort);
  ShortString(w, r.RemoteService);
  ShortString(w, r.RemoteUser);
  w.U16(r.RemoteRequestID);
  ShortString(w, r.RemoteRequestName);
  w.I32(r.RemoteRequestSize);
  w.U16(r.RemoteReplyResultID);
  ShortString(w, r.RemoteReplyResultName);
  w.I32(r.RemoteReplySize);
  return bytes;
}

}  // namespace korval
