#pragma once
// The record a remote session hands its trace callback after connecting,
// reconnecting, disconnecting, sending a request and receiving a reply.
//
// Stored form, 1567 bytes, little-endian (short strings: a length byte and
// 255 bytes of text, zero-filled, longer text cut without splitting a
// double-byte character):
//
//   offset  width  field
//   0       8      DateTime               local date and time the event ended
//   8       1      EventType              TTraceEventType
//   9       4      ElapsedTime            milliseconds
//   13      1      RemoteEncryption
//   14      1      RemoteCompression
//   15      256    RemoteHost
//   271     256    RemoteAddress
//   527     4      RemotePort
//   531     256    RemoteService
//   787     256    RemoteUser
//   1043    2      RemoteRequestID        request code (requests only)
//   1045    256    RemoteRequestName
//   1301    4      RemoteRequestSize      TotalRequestSize
//   1305    2      RemoteReplyResultID    result code (replies only)
//   1307    256    RemoteReplyResultName
//   1563    4      RemoteReplySize        27 + the inflated item area

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/cp932.h"
#include "platform/rtl/date_time.h"

namespace korval {

enum TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

struct TDataTraceRecord {
  rtl::TDateTime DateTime = 0;
  TTraceEventType EventType = teConnect;
  int32_t ElapsedTime = 0;
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  rtl::AnsiString RemoteHost;
  rtl::AnsiString RemoteAddress;
  int32_t RemotePort = 0;
  rtl::AnsiString RemoteService;
  rtl::AnsiString RemoteUser;
  uint16_t RemoteRequestID = 0;
  rtl::AnsiString RemoteRequestName;
  int32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;
  rtl::AnsiString RemoteReplyResultName;
  int32_t RemoteReplySize = 0;
};

constexpr size_t TRACE_RECORD_SIZE = 1567;

std::array<uint8_t, TRACE_RECORD_SIZE> EncodeTraceRecord(const TDataTraceRecord& record);

}  // namespace korval
