#pragma once
// Administration of the database server a remote session is logged in to:
// users, databases and their users, procedures and their users, scheduled
// events, configuration, log, listeners, state and sessions.
//
// Every method is one exchange whose request and reply items a row of one
// table gives, as a string of item letters:
//
//   T  text                  b  1 byte           w  2 bytes        i  4 bytes
//   l  8-byte integer        d  8-byte float or date-time
//   D  7 day flags (1 byte each, Sunday first)   M  12 month flags
//   L  a 4-byte count and that many texts        R  the 416-byte log record
//   m  MaxConnections, 2 bytes: sent only to servers from 4.09; a reply of
//      an older server has none and 100 is taken
//   f  found, 1 byte: when 0 the reply ends there and the caller's outputs
//      stay as they were
//
// Values travel as TAdminValue: integers for b w i l m f, doubles for d,
// texts for T, text lists for L, raw bytes for D M R.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/cp932.h"
#include "platform/rtl/date_time.h"

namespace korval {

class TRemoteClientSession;

using TAdminValue = std::variant<int64_t, double, rtl::AnsiString, std::vector<rtl::AnsiString>,
                                 std::vector<uint8_t>>;

struct TAdminRequest {
  std::string_view Name;  // the engine method
  uint16_t Code;
  std::string_view Request;  // item letters sent
  std::string_view Reply;    // item letters read after a successful result
};

// The whole table, in the order of the administration families.
std::span<const TAdminRequest> AdminRequests() noexcept;
// The row of a method, or nullptr.
const TAdminRequest* FindAdminRequest(std::string_view name) noexcept;

// Runs one administration method. `args` must match the row's request
// letters (std::invalid_argument otherwise: a fault of the caller). Without a
// remote session (`session` null) nothing is sent and the results are empty:
// 0, empty texts and lists, a zero-filled log record, not found.
std::vector<TAdminValue> CallRemoteAdmin(TRemoteClientSession* session, std::string_view method,
                                         std::span<const TAdminValue> args);

// Sent only to servers from 4.20, and only when connected already.
void RemoveAllRemoteMemoryTables(TRemoteClientSession* session);

// ---------------------------------------------------------------------------
// Conversions for the session component.

enum TDatabaseRight : uint8_t {
  drRead,
  drInsert,
  drUpdate,
  drDelete,
  drCreate,
  drAlter,
  drDrop,
  drRename,
  drMaintain,
  drBackup,
  drRestore
};
enum TProcedureRight : uint8_t { prExecute };
// Bit n of the word is the n-th right.
template <typename TRight>
uint32_t RightsToWord(std::initializer_list<TRight> rights) {
  uint32_t word = 0;
  for (TRight r : rights) word |= uint32_t{1} << static_cast<unsigned>(r);
  return word;
}
std::vector<TDatabaseRight> WordToDatabaseRights(uint32_t word);
std::vector<TProcedureRight> WordToProcedureRights(uint32_t word);

// Event days of month (md1st .. mdLastDayOfWeek, 0-35) and of week
// (wdSunday .. wdSaturday, 0-6) are 1-based on the wire.
constexpr uint8_t EventDayToWire(uint8_t componentValue) noexcept {
  return static_cast<uint8_t>(componentValue + 1);
}
constexpr uint8_t EventDayFromWire(uint8_t wireValue) noexcept {
  return static_cast<uint8_t>(wireValue - 1);
}

// "4.42 Build 2": the version with "." and at least four characters,
// padded with "0" on the right ("4" gives "4.00"), then the build.
rtl::AnsiString FormatRemoteEngineVersion(int64_t rawVersion, int32_t build);

// ---------------------------------------------------------------------------
// The server's log record, 416 bytes:
//
//   offset  width  field
//   0       8      DateTime
//   8       1      Category           TLogCategory
//   9       1      EventType          TLogEventType
//   10      256    Text               short string of up to 255
//   266     8      ServerVersion      currency
//   274     8      ClientVersion      currency
//   282     61     ClientAddress      short string of up to 60
//   343     1      ClientEncrypted
//   344     31     ClientUser         short string of up to 30
//   375     2      ClientRequest
//   377     31     ClientRequestName  short string of up to 30
//   408     4      ClientThread
//   412     4      ClientSession

enum TLogCategory : uint8_t { lcInformation, lcWarning, lcError };
enum TLogEventType : uint8_t {
  leNone,
  leServerStart,
  leServerStop,
  leConnect,
  leReconnect,
  leDisconnect,
  leLogin,
  leLogout,
  leDeadSession,
  leNoSession,
  leAddressBlock,
  leMaxConnect,
  leInvalidLogin,
  leLoginDenied,
  leConfiguration,
  leScheduledEvent,
  leEncryptionMismatch,
  leVersionMismatch
};

struct TDataLogRecord {
  rtl::TDateTime DateTime = 0;
  uint8_t Category = lcInformation;
  uint8_t EventType = leNone;
  rtl::AnsiString Text;
  int64_t ServerVersion = 0;  // raw currency
  int64_t ClientVersion = 0;
  rtl::AnsiString ClientAddress;
  bool ClientEncrypted = false;
  rtl::AnsiString ClientUser;
  uint16_t ClientRequest = 0;
  rtl::AnsiString ClientRequestName;
  int32_t ClientThread = 0;
  int32_t ClientSession = 0;
};

constexpr size_t LOG_RECORD_SIZE = 416;
std::array<uint8_t, LOG_RECORD_SIZE> EncodeLogRecord(const TDataLogRecord& record);
// Short-string lengths beyond their field are clamped to the field.
TDataLogRecord DecodeLogRecord(std::span<const uint8_t, LOG_RECORD_SIZE> bytes);

}  // namespace korval
