/*
 * Runs an administration call from a table row: CallRemoteAdmin finds the row, checks the
 * arguments against its request letters, packs them, makes one exchange and reads the reply letter
 * by letter. PackItem and UnpackItem share the letter widths of FixedWidth, so both directions
 * agree on item sizes. The framing buffers belong to the session, so an exchange runs inside a
 * TRemoteRequestScope from the connection check until its results are read. The conversions at the
 * end (rights words, version text, log record) need no session.
 */
#include "engine/remote/remote_admin.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/remote/remote_session.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/coding.h"
#include "platform/rtl/currency.h"

namespace korval {
namespace {

// The letters stand in wire order, and results come back in the order of the reply letters, so
// moving a letter changes both the protocol and the index at which callers find a value. A new
// letter needs a case in FixedWidth, Fits, EmptyValue, PackItem and UnpackItem unless it is an
// integer, for which a width in FixedWidth is enough.
constexpr TAdminRequest ADMIN_REQUESTS[] = {
    {"GetRemoteUserNames", REQUEST_GETUSERNAMES, "", "L"},
    {"GetRemoteUser", REQUEST_GETUSER, "T", "TTbm"},
    {"AddRemoteUser", REQUEST_ADDUSER, "TTTbm", ""},
    {"ModifyRemoteUser", REQUEST_MODIFYUSER, "TTTbm", ""},
    {"ModifyRemoteUserPassword", 840, "TT", ""},
    {"DeleteRemoteUser", REQUEST_DELETEUSER, "T", ""},
    {"GetRemoteDatabaseNames", REQUEST_GETDBNAMES, "", "L"},
    {"GetRemoteDatabase", REQUEST_GETDB, "T", "TT"},
    {"AddRemoteDatabase", REQUEST_ADDDB, "TTT", ""},
    {"ModifyRemoteDatabase", REQUEST_MODIFYDB, "TTT", ""},
    {"DeleteRemoteDatabase", REQUEST_DELETEDB, "T", ""},
    {"GetRemoteDatabaseUserNames", REQUEST_GETDBUSERNAMES, "T", "L"},
    {"GetRemoteDatabaseUser", REQUEST_GETDBUSER, "TT", "i"},
    {"AddRemoteDatabaseUser", REQUEST_ADDDBUSER, "TTi", ""},
    {"ModifyRemoteDatabaseUser", REQUEST_MODIFYDBUSER, "TTi", ""},
    {"DeleteRemoteDatabaseUser", REQUEST_DELETEDBUSER, "TT", ""},
    {"GetRemoteProcedureNames", REQUEST_GETPROCNAMES, "", "L"},
    {"GetRemoteProcedure", REQUEST_GETPROC, "T", "T"},
    {"AddRemoteProcedure", REQUEST_ADDPROC, "TT", ""},
    {"ModifyRemoteProcedure", REQUEST_MODIFYPROC, "TT", ""},
    {"DeleteRemoteProcedure", REQUEST_DELETEPROC, "T", ""},
    {"GetRemoteProcedureUserNames", REQUEST_GETPROCUSERNAMES, "T", "L"},
    {"GetRemoteProcedureUser", REQUEST_GETPROCUSER, "TT", "i"},
    {"AddRemoteProcedureUser", REQUEST_ADDPROCUSER, "TTi", ""},
    {"ModifyRemoteProcedureUser", REQUEST_MODIFYPROCUSER, "TTi", ""},
    {"DeleteRemoteProcedureUser", REQUEST_DELETEPROCUSER, "TT", ""},
    {"GetRemoteEventNames", REQUEST_GETEVENTNAMES, "", "L"},
    {"GetRemoteEvent", REQUEST_GETEVENT, "T", "TbddddwDbbMd"},
    {"AddRemoteEvent", REQUEST_ADDEVENT, "TTbddddwDbbM", ""},
    {"ModifyRemoteEvent", REQUEST_MODIFYEVENT, "TTbddddwDbbM", ""},
    {"DeleteRemoteEvent", REQUEST_DELETEEVENT, "T", ""},
    {"GetRemoteConfig", REQUEST_GETCONFIG, "", "bwwwwwTLL"},
    {"ModifyRemoteConfig", REQUEST_MODIFYCONFIG, "bwwwwwTLL", ""},
    {"GetRemoteLogCount", REQUEST_GETLOGCOUNT, "", "i"},
    {"GetRemoteLogRecord", REQUEST_GETLOGRECORD, "i", "R"},
    {"StartRemoteServer", REQUEST_STARTSERVER, "", ""},
    {"StopRemoteServer", REQUEST_STOPSERVER, "", ""},
    {"GetRemoteDateTime", REQUEST_GETDATETIME, "", "d"},
    {"GetRemoteUTCDateTime", REQUEST_GETUTCDATETIME, "", "d"},
    {"GetRemoteUpTime", REQUEST_GETUPTIME, "", "l"},
    {"GetRemoteMemoryUsage", REQUEST_GETMEMORYUSAGE, "", "d"},
    {"GetRemoteServerName", REQUEST_GETSERVERNAME, "", "T"},
    {"GetRemoteServerDescription", REQUEST_GETSERVERDESC, "", "T"},
    {"GetRemoteMainAddress", REQUEST_GETMAINADDRESS, "", "T"},
    {"GetRemoteMainPort", REQUEST_GETMAINPORT, "", "i"},
    {"GetRemoteMainThreadCacheSize", REQUEST_GETMAINTHREADCACHESIZE, "", "i"},
    {"GetRemoteAdminAddress", REQUEST_GETADMINADDRESS, "", "T"},
    {"GetRemoteAdminPort", REQUEST_GETADMINPORT, "", "i"},
    {"GetRemoteAdminThreadCacheSize", REQUEST_GETADMINTHREADCACHESIZE, "", "i"},
    {"GetRemoteSessionCount", REQUEST_GETSESSIONS, "", "i"},
    {"GetRemoteConnectedSessionCount", REQUEST_GETCONNECTEDSESSIONS, "", "i"},
    {"GetRemoteSessionInfo", REQUEST_GETSESSIONINFO, "i", "fiddTTbT"},
    {"DisconnectRemoteSession", REQUEST_DISCONNECTSESSION, "i", "b"},
    {"RemoveRemoteSession", REQUEST_REMOVESESSION, "i", "b"},
};

// Bytes of the fixed-width letters.
size_t FixedWidth(char letter) {
  switch (letter) {
    case 'b':
    case 'f':
      return 1;
    case 'w':
    case 'm':
      return 2;
    case 'i':
      return 4;
    case 'l':
    case 'd':
      return 8;
    case 'D':
      return 7;
    case 'M':
      return 12;
    case 'R':
      return LOG_RECORD_SIZE;
    // T and L end up here: their length travels with the data, so they must be handled before a
    // width is asked for.
    default:
      return 0;
  }
}

// Checks that the variant holds the alternative PackItem will take out for this letter. For
// integers the kind alone is compared, so keeping the number within the letter's width is up to
// the caller.
bool Fits(char letter, const TAdminValue& v) {
  switch (letter) {
    case 'T':
      return std::holds_alternative<rtl::AnsiString>(v);
    case 'L':
      return std::holds_alternative<std::vector<rtl::AnsiString>>(v);
    case 'd':
      return std::holds_alternative<double>(v);
    case 'D':
    case 'M':
    case 'R':
      // The kind is tested before the size, since std::get throws on another alternative. The size
      // matters because PackItem sends these bytes as they are: D needs exactly 7, M 12 and R 416.
      return std::holds_alternative<std::vector<uint8_t>>(v) &&
             std::get<std::vector<uint8_t>>(v).size() == FixedWidth(letter);
    default:
      return std::holds_alternative<int64_t>(v);
  }
}

// The value a local session gives for a letter.
TAdminValue EmptyValue(char letter) {
  switch (letter) {
    case 'T':
      return rtl::AnsiString();
    case 'L':
      return std::vector<rtl::AnsiString>();
    case 'd':
      return 0.0;
    case 'D':
    case 'M':
    case 'R':
      // Zeros at full width, so that a log record from a local session can still be given to
      // DecodeLogRecord, which takes exactly 416 bytes.
      return std::vector<uint8_t>(FixedWidth(letter), 0);
    default:
      return int64_t{0};
  }
}

// Relies on Fits having accepted the value: with another alternative std::get would throw halfway
// through a request.
void PackItem(TMessageFraming& f, char letter, const TAdminValue& v) {
  switch (letter) {
    case 'T':
      f.PackString(std::get<rtl::AnsiString>(v));
      return;
    case 'L': {
      const auto& list = std::get<std::vector<rtl::AnsiString>>(v);
      // The count is an item of its own and so is each text: a list of two texts makes three
      // items, an empty list just the count 0.
      f.PackValue<int32_t>(static_cast<int32_t>(list.size()));
      for (const auto& text : list) f.PackString(text);
      return;
    }
    case 'd':
      f.PackValue<double>(std::get<double>(v));
      return;
    case 'D':
    case 'M':
    case 'R':
      f.Pack(std::get<std::vector<uint8_t>>(v));
      return;
    default: {
      // Eight bytes hold the widest integer letter, l. Just the letter's width is sent, so a w
      // makes an item of 2 bytes.
      uint8_t bytes[8];
      EncodeFixedWidth(bytes, static_cast<uint64_t>(std::get<int64_t>(v)), FixedWidth(letter));
      f.Pack(std::span<const uint8_t>(bytes, FixedWidth(letter)));
      return;
    }
  }
}

// Reads the next item or items of the reply, so letters must be taken in the row's order. The
// alternative returned for a letter is the one Fits accepts for it.
TAdminValue UnpackItem(TMessageFraming& f, char letter) {
  switch (letter) {
    case 'T':
      return f.UnpackString();
    case 'L': {
      // With 40 bytes left a count of 11 is refused, since the lengths alone would take 44.
      // Dividing what remains, instead of multiplying the count, keeps a huge count from
      // overflowing.
      const int32_t count = f.UnpackValue<int32_t>();
      // Every text needs at least its 4-byte length: a count beyond what
      // remains is a damaged reply, not a reason to reserve memory.
      if (count < 0 || count > f.RemainingReplySize() / 4) f.RaiseCorruptReply();
      std::vector<rtl::AnsiString> list;
      list.reserve(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) list.push_back(f.UnpackString());
      return list;
    }
    case 'd':
      return f.UnpackValue<double>();
    case 'D':
    case 'M':
    case 'R': {
      // Sized before the read, because the size of the buffer is what tells UnpackExact how many
      // bytes the item must have.
      std::vector<uint8_t> bytes(FixedWidth(letter));
      f.UnpackExact(bytes);
      return bytes;
    }
    default: {
      uint8_t bytes[8];
      f.UnpackExact(std::span<uint8_t>(bytes, FixedWidth(letter)));
      return static_cast<int64_t>(DecodeFixedWidth(bytes, FixedWidth(letter)));
    }
  }
}

}  // namespace

std::span<const TAdminRequest> AdminRequests() noexcept { return ADMIN_REQUESTS; }

// Compares the exact, case-sensitive name row by row. The pointer leads into the static table, so
// it stays valid and is not to be freed.
const TAdminRequest* FindAdminRequest(std::string_view name) noexcept {
  for (const TAdminRequest& r : ADMIN_REQUESTS)
    if (r.Name == name) return &r;
  return nullptr;
}

// Faults of the caller are thrown before the session is touched, so a rejected call sends nothing
// and leaves the framing as it was.
std::vector<TAdminValue> CallRemoteAdmin(TRemoteClientSession* session, std::string_view method,
                                         std::span<const TAdminValue> args) {
  const TAdminRequest* row = FindAdminRequest(method);
  if (row == nullptr) throw std::invalid_argument("unknown administration method");
  // Checked ahead of the null test below, so a local session rejects wrong arguments just as a
  // remote one does. It also bounds the index into Request in the loops that follow.
  if (args.size() != row->Request.size())
    throw std::invalid_argument("administration method given the wrong number of values");
  for (size_t i = 0; i < args.size(); ++i)
    if (!Fits(row->Request[i], args[i]))
      throw std::invalid_argument("administration method given a value of the wrong kind");

  std::vector<TAdminValue> results;
  if (session == nullptr) {
    for (char letter : row->Reply) {
      results.push_back(EmptyValue(letter));
      // The empty f is 0, not found, and ends the list as a remote reply would:
      // GetRemoteSessionInfo gives a single 0 here. Callers must look at that first value before
      // indexing the others.
      if (letter == 'f') break;
    }
    return results;
  }

  // Held until the results are read, because the reply lies in the session's framing and another
  // request would overwrite it.
  TRemoteRequestScope scope(*session);
  session->CheckForConnection(true);
  TMessageFraming& f = session->Framing();
  // Read once, after the connection check, so that packing and unpacking decide alike whether m
  // travels.
  const int64_t peer = f.PeerVersion();
  f.SetRequestCode(row->Code);
  f.BeginPack();
  for (size_t i = 0; i < args.size(); ++i) {
    // The item is left out, not sent as zero: AddRemoteUser (TTTbm) then sends four items. The
    // caller still passes five values, as the check above counts letters.
    if (row->Request[i] == 'm' && peer < VERSION_ERROR_POSITION) continue;
    PackItem(f, row->Request[i], args[i]);
  }
  f.EndPack();
  session->SendReceive();
  // Comes before any result is read, so that an error reply is raised as an exception and not
  // taken for result items.
  f.CheckForException();
  for (char letter : row->Reply) {
    if (letter == 'm' && peer < VERSION_ERROR_POSITION) {
      results.emplace_back(int64_t{100});
      continue;
    }
    results.push_back(UnpackItem(f, letter));
    // A reply that says not found carries nothing after this byte, so reading on would ask for
    // items that are not there.
    if (letter == 'f' && std::get<int64_t>(results.back()) == 0) break;
  }
  return results;
}

void RemoveAllRemoteMemoryTables(TRemoteClientSession* session) {
  if (session == nullptr) return;
  // Under the lock: the keep-alive thread may be reconnecting.
  TRemoteRequestScope scope(*session);
  TMessageFraming& f = session->Framing();
  // Tested inside the scope, so the connection cannot change between this test and the request. A
  // session that is not connected, or a server that is too old, is passed over without an error.
  if (!session->Connected() || f.PeerVersion() < VERSION_DEL_ALL_MEM_TABLES) return;
  f.SetRequestCode(REQUEST_DELALLMEMTABLES);
  f.BeginPack();
  f.PackString(GetComputerNameText());
  f.EndPack();
  session->SendReceive();
  f.CheckForException();
}

std::vector<TDatabaseRight> WordToDatabaseRights(uint32_t word) {
  std::vector<TDatabaseRight> rights;
  // Depends on the rights being numbered without gaps from drRead (0) to drRestore (10). The word
  // 0x201 has bits 0 and 9 and gives drRead and drBackup; bits above 10 are ignored. A right added
  // after drRestore needs a new end here.
  for (uint8_t r = drRead; r <= drRestore; ++r)
    if (word & (uint32_t{1} << r)) rights.push_back(static_cast<TDatabaseRight>(r));
  return rights;
}

std::vector<TProcedureRight> WordToProcedureRights(uint32_t word) {
  if (word & 1u) return {prExecute};
  return {};
}

// The raw version is scaled by 10000: 44200 splits into 4 and 4200, and dropping the trailing
// zeros leaves 4.42.
rtl::AnsiString FormatRemoteEngineVersion(int64_t rawVersion, int32_t build) {
  // The version as a number with "." and its significant decimals.
  std::string text = std::to_string(rawVersion / 10000);
  // The remainder takes the sign of the dividend, so it is made positive to keep a minus out of
  // the decimals.
  int64_t fraction = (rawVersion < 0 ? -rawVersion : rawVersion) % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Restores leading zeros lost in the number: 100100 has the remainder 100, which becomes 0100,
    // then 01, and gives 10.01 instead of 10.1.
    digits.insert(0, 4 - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  // The point has to be there before the padding, or 4 would grow into 4000 instead of 4.00.
  if (text.find('.') == std::string::npos) text += ".";
  while (text.size() < 4) text += "0";
  return text + " Build " + std::to_string(build);
}

// ---------------------------------------------------------------------------
// Log record

std::array<uint8_t, LOG_RECORD_SIZE> EncodeLogRecord(const TDataLogRecord& r) {
  // The fields are written back to back, so their order and widths are the format. A short string
  // takes its maximum plus a length byte, 61 bytes for the address, however short the text; the
  // widths add up to 416.
  std::array<uint8_t, LOG_RECORD_SIZE> bytes{};
  TByteWriter w(bytes);
  w.F64(r.DateTime);
  w.U8(r.Category);
  w.U8(r.EventType);
  w.ShortString(r.Text, 255);
  w.I64(r.ServerVersion);
  w.I64(r.ClientVersion);
  w.ShortString(r.ClientAddress, 60);
  w.U8(r.ClientEncrypted ? 1 : 0);
  w.ShortString(r.ClientUser, 30);
  w.U16(r.ClientRequest);
  w.ShortString(r.ClientRequestName, 30);
  w.I32(r.ClientThread);
  w.I32(r.ClientSession);
  return bytes;
}

TDataLogRecord DecodeLogRecord(std::span<const uint8_t, LOG_RECORD_SIZE> b) {
  // The span is the record's whole size, so no read below can run short.
  TByteReader r(b, KORVAL_UNCOMPRESS, RaiseCorruptionError);
  // Mirrors EncodeLogRecord call for call. The short-string maxima must be the same on both sides,
  // as they decide where the next field begins.
  TDataLogRecord d;
  d.DateTime = r.F64();
  d.Category = r.U8();
  d.EventType = r.U8();
  d.Text = r.ShortString(255);
  d.ServerVersion = r.I64();
  d.ClientVersion = r.I64();
  d.ClientAddress = r.ShortString(60);
  d.ClientEncrypted = r.U8() != 0;
  d.ClientUser = r.ShortString(30);
  d.ClientRequest = r.U16();
  d.ClientRequestName = r.ShortString(30);
  d.ClientThread = r.I32();
  d.ClientSession = r.I32();
  return d;
}

}  // namespace korval
