/*
 * Writes a trace record through one sequential byte writer, so the order of the calls alone
 * decides each field's offset.
 */
#include "engine/remote/trace_record.h"

#include <span>
#include <string_view>

#include "engine/storage/support/coding.h"

namespace korval {
std::array<uint8_t, TRACE_RECORD_SIZE> EncodeTraceRecord(const TDataTraceRecord& r) {
  std::array<uint8_t, TRACE_RECORD_SIZE> bytes{};
  TByteWriter w(bytes);
  w.F64(r.DateTime);
  w.U8(r.EventType);
  w.I32(r.ElapsedTime);
  w.U8(r.RemoteEncryption ? 1 : 0);
  w.U8(r.RemoteCompression);
  // Each of the six texts takes 256 bytes; with 31 bytes of numbers that makes 1567.
  w.ShortString(r.RemoteHost, 255);
  w.ShortString(r.RemoteAddress, 255);
  w.I32(r.RemotePort);
  w.ShortString(r.RemoteService, 255);
  w.ShortString(r.RemoteUser, 255);
  w.U16(r.RemoteRequestID);
  w.ShortString(r.RemoteRequestName, 255);
  w.I32(r.RemoteRequestSize);
  w.U16(r.RemoteReplyResultID);
  w.ShortString(r.RemoteReplyResultName, 255);
  w.I32(r.RemoteReplySize);
  return bytes;
}

}  // namespace korval
