/*
 * Turns an engine error code and the context recorded with it into message text, and gives the
 * constant name of a code. One compile-time table, sorted by code, drives everything: lookups
 * bisect it, and formatting walks a row's template once while the row's value letters pick the
 * context fields in step with the places. Static assertions stop the build when rows are out of
 * order or when a template and its letters differ in number, so lookup and formatting can rely on
 * both. The only state made at run time is a C locale object, created on first need.
 */
#include "engine/storage/errors/error_messages.h"

#include <locale.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>

#include "engine/storage/errors/error_codes.h"

namespace korval {

namespace {

// One code: its constant name, its message template and the context values
// that fill the template's places, one letter per place, in order:
//   T table  D database  F field  I index  R remote  U user  M message
//   L line  C column  P procedure  E event  S session ID
//   O operating-system error
struct TErrorEntry {
  // Lookups take a uint16_t, so a code above 65535 could be listed here but never found. The wider
  // type is the element type of the list that AllErrorCodes hands out.
  int32_t Code;
  const char* Name;      // "" for codes without a constant name
  const char* Template;  // nullptr for codes without a message of their own
  // Must not be nullptr: the compile-time check takes its length, and the formatter reads its
  // first character without a null test. A row without places, or without a template, uses the
  // empty string.
  const char* Values;
};

// The # operator turns the first argument into text as it is spelled in the row, so the reported
// name follows a renamed constant by itself. The row must therefore give the constant and not its
// number: a literal 9729 would get the name "9729".
#define NAMED(code, text, values) \
  TErrorEntry { code, #code, text, values }
// The name is an empty string and not nullptr because TranslateErrorConstant builds a string_view
// straight from it, which needs a real string.
#define UNNAMED(code, text, values) \
  TErrorEntry { code, "", text, values }

// The array deduces its size from the list, so a new row needs no count, but it must stand at its
// place by numeric code. The last argument lists the values in the order the template uses them:
// KORVAL_KEYVIOL has "IT" because its index place comes before its table place, while
// KORVAL_IMPORTERROR has "TM". Swapped letters still compile; the expected messages in
// error_messages_test.cpp are what reveals them, and a new row needs an entry there too.
constexpr std::array ERROR_TABLE = {
    NAMED(KORVAL_NONE, nullptr, ""),
    NAMED(KORVAL_BOF, "Beginning of table '%s' unexpectedly encountered", "T"),
    NAMED(KORVAL_EOF, "End of table '%s' unexpectedly encountered", "T"),
    NAMED(KORVAL_KEYORRECDELETED,
          "Record has been changed or deleted by another user, session, or table cursor in the "
          "table '%s'",
          "T"),
    NAMED(KORVAL_NOCURRREC, "No current record in the table '%s'", "T"),
    NAMED(KORVAL_RECNOTFOUND, "Record not found in the table '%s'", "T"),
    NAMED(KORVAL_ENDOFBLOB, "End of BLOB field in the table '%s' reached prematurely", "T"),
    NAMED(KORVAL_HEADERCORRUPT, "Header information corrupt in the table '%s'", "T"),
    NAMED(KORVAL_FILECORRUPT, "Data record buffers corrupt in the table '%s'", "T"),
    NAMED(KORVAL_MEMOCORRUPT, "BLOB block buffers corrupt in the table '%s'", "T"),
    NAMED(KORVAL_INDEXCORRUPT, "Index page buffers corrupt in the table '%s'", "T"),
    NAMED(KORVAL_READERR, "Error reading from the table or backup file '%s'", "T"),
    NAMED(KORVAL_WRITEERR, "Error writing to the table or backup file '%s'", "T"),
    NAMED(KORVAL_RECTOOBIG, "Maximum record size exceeded in the table '%s'", "T"),
    NAMED(KORVAL_TABLEFULL, "The table '%s' is full and cannot contain any more data", "T"),
    NAMED(KORVAL_DATABASEFULL, "The database '%s' is full and cannot contain any more tables", "D"),
    NAMED(KORVAL_INTERNALLIMIT, "Too many filters defined for the table '%s'", "T"),
    NAMED(KORVAL_INDEXLIMIT,
          "Maximum or minimum limits on the index page size, the number of indexes, or the number "
          "of fields in an index exceeded in the table '%s'",
          "T"),
    NAMED(KORVAL_FLDLIMIT,
          "Maximum or minimum limits on number of fields exceeded in the table '%s'", "T"),
    NAMED(KORVAL_OPENBLOBLIMIT, "Too many BLOBs opened in the table '%s'", "T"),
    NAMED(KORVAL_BLOBLIMIT,
          "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", "T"),
    NAMED(KORVAL_KEYVIOL, "Duplicate key found in the index '%s' of the table '%s'", "IT"),
    NAMED(KORVAL_MINVALERR,
          "The value for the field '%s' in the table '%s' is below the minimum allowable value",
          "FT"),
    NAMED(KORVAL_MAXVALERR,
          "The value for the field '%s' in the table '%s' is above the maximum allowable value",
          "FT"),
    NAMED(KORVAL_REQDERR, "A value must be provided for the field '%s' in the table '%s'", "FT"),
    NAMED(KORVAL_OUTOFRANGE, "Invalid field number or name '%s' specified for the table '%s'",
          "FT"),
    NAMED(KORVAL_PRIMARYKEYREDEFINE,
          "A primary index is already defined for the table '%s' and cannot be added again", "T"),
    NAMED(KORVAL_INVALIDBLOBOFFSET, "Invalid BLOB offset into the table '%s' specified", "T"),
    NAMED(KORVAL_INVALIDFLDTYPE,
          "Invalid field definition specified for the field '%s' in the table '%s'", "FT"),
    NAMED(KORVAL_INVALIDVCHKSTRUCT,
          "Invalid default expression or min/max constraint specified for the field '%s' in the "
          "table '%s'",
          "FT"),
    NAMED(KORVAL_INDEXNAMEREQUIRED,
          "The secondary index name is missing or not specified for the table '%s'", "T"),
    NAMED(KORVAL_INVALIDPASSWORD, "Password provided for the table '%s' is invalid", "T"),
    NAMED(KORVAL_INVALIDINDEXNAME, "Invalid secondary index name '%s' specified for the table '%s'",
          "IT"),
    NAMED(KORVAL_INVALIDIDXDESC,
          "Invalid field number '%s' specified in the index '%s' for the table '%s'", "FIT"),
    NAMED(KORVAL_INVALIDKEY, "Invalid key size specified in the index '%s' for the table '%s'",
          "IT"),
    NAMED(KORVAL_INDEXEXISTS, "The secondary index '%s' already exists for the table '%s'", "IT"),
    NAMED(KORVAL_INVALIDBLOBLEN, "Invalid BLOB length in the table '%s'", "T"),
    NAMED(KORVAL_INVALIDBLOBHANDLE, "Invalid BLOB handle for the table '%s' specified", "T"),
    NAMED(KORVAL_TABLEOPEN, "The table '%s' is already in use", "T"),
    NAMED(KORVAL_INVALIDFIELDNAME,
          "Invalid or duplicate field name '%s' specified for the table '%s'", "FT"),
    NAMED(KORVAL_NOSUCHFILTER, "Invalid filter handle specified for the table '%s'", "T"),
    NAMED(KORVAL_INVALIDFILTER, "Filter error for the table '%s' - %s at line %u, column %u",
          "TMLC"),
    NAMED(KORVAL_LOCKREADLOCK, "Cannot read lock the lock file for the database '%s'", "D"),
    NAMED(KORVAL_LOCKREADUNLOCK, "Cannot read unlock the lock file for the database '%s'", "D"),
    NAMED(KORVAL_LOCKWRITELOCK, "Cannot write lock the lock file for the database '%s'", "D"),
    NAMED(KORVAL_LOCKWRITEUNLOCK, "Cannot write unlock the lock file for the database '%s'", "D"),
    NAMED(KORVAL_READLOCK, "Cannot read lock the table '%s'", "T"),
    NAMED(KORVAL_READUNLOCK, "Cannot read unlock the table '%s'", "T"),
    NAMED(KORVAL_WRITELOCK, "Cannot write lock the table '%s'", "T"),
    NAMED(KORVAL_WRITEUNLOCK, "Cannot write unlock the table '%s'", "T"),
    NAMED(KORVAL_TRANSLOCK, "Transaction cannot lock the database '%s'", "D"),
    NAMED(KORVAL_TRANSUNLOCK, "Transaction cannot unlock the database '%s'", "D"),
    NAMED(KORVAL_LOCKED, "Cannot lock the table '%s'", "T"),
    NAMED(KORVAL_UNLOCKFAILED, "Cannot unlock the table or record in the table '%s'", "T"),
    UNNAMED(KORVAL_SESSIONLOCK, "Cannot lock the session (ID: %u)", "S"),
    NAMED(KORVAL_NEEDEXCLACCESS, "The table '%s' must be opened exclusively", "T"),
    NAMED(KORVAL_RECLOCKFAILED, "Cannot lock record in the table '%s'", "T"),
    NAMED(KORVAL_NOTSUFFTABLERIGHTS,
          "Insufficient rights to the table '%s', a password is required", "T"),
    NAMED(KORVAL_NOTABLOB, "Invalid BLOB field '%s' specified for the table '%s'", "FT"),
    NAMED(KORVAL_OSENOENT, "Table or backup file '%s' does not exist", "T"),
    NAMED(KORVAL_OSEMFILE,
          "Too many operating system files open while attempting to open the table '%s'", "T"),
    NAMED(KORVAL_OSEACCES, "Access denied to table or backup file '%s'", "T"),
    NAMED(KORVAL_OSEBADF, "Invalid operating system file handle for the table '%s'", "T"),
    NAMED(KORVAL_OSENOMEM,
          "There is insufficient operating system memory available for the current operation", ""),
    NAMED(KORVAL_OSENODEV, "Access denied to logical operating system device for the table '%s'",
          "T"),
    NAMED(KORVAL_OSENOTSAM, "The table or backup file '%s' has been moved", "T"),
    NAMED(KORVAL_OSUNKNOWN,
          "An unknown operating system error %u occurred with the table or backup file '%s'", "OT"),
    NAMED(KORVAL_REMOTECOMMLOST, "The connection to the database server at '%s' has been lost",
          "R"),
    NAMED(KORVAL_REMOTEENCRYPTREQ, "The database server at '%s' requires an encrypted connection",
          "R"),
    NAMED(KORVAL_REMOTEUNKNOWN,
          "An unknown error ('%s') occurred with the connection to the database server at '%s', "
          "please check the server log",
          "MR"),
    NAMED(KORVAL_REMOTECONNECT, "A connection to the database server at '%s' cannot be established",
          "R"),
    NAMED(KORVAL_REMOTENOLOGIN,
          "A connection to the database server at '%s' cannot be established, the server is not "
          "accepting new logins",
          "R"),
    NAMED(KORVAL_REMOTEMAXCONNECT,
          "A connection to the database server at '%s' cannot be established, the maximum number "
          "of server or user connections has been reached",
          "R"),
    NAMED(KORVAL_REMOTEADDRESSBLOCK,
          "A connection to the database server at '%s' cannot be established, the client address "
          "is blocked",
          "R"),
    NAMED(KORVAL_REMOTECALLBACK, nullptr, ""),
    NAMED(KORVAL_REMOTECALLBACKERR,
          "A server callback error occurred for the database server at '%s'", "R"),
    NAMED(KORVAL_REMOTEVERSION,
          "A call to the database server at '%s' failed, the client engine version does not match "
          "the server",
          "R"),
    NAMED(KORVAL_REMOTEINVLOGIN,
          "A connection to the database server at '%s' cannot be established, the login "
          "information provided is invalid",
          "R"),
    NAMED(KORVAL_REMOTENOTAUTH,
          "The user '%s' is not authorized to perform this operation with the database '%s' on the "
          "database server at '%s'",
          "UDR"),
    NAMED(KORVAL_REMOTENOTADMIN,
          "The user '%s' is not authorized to perform administration functions on the database "
          "server at '%s'",
          "UR"),
    NAMED(KORVAL_REMOTEINVUSER, "The user name is either invalid or blank", ""),
    NAMED(KORVAL_REMOTENOUSER, "The user '%s' does not exist on the database server at '%s'", "UR"),
    NAMED(KORVAL_REMOTEDUPUSER, "The user '%s' already exists on the database server at '%s'",
          "UR"),
    NAMED(KORVAL_REMOTEINVDB, "The database name or directory is either invalid or blank", ""),
    NAMED(KORVAL_REMOTENODB, "The database '%s' does not exist on the database server at '%s'",
          "DR"),
    NAMED(KORVAL_REMOTEDUPDB, "The database '%s' already exists on the database server at '%s'",
          "DR"),
    NAMED(KORVAL_REMOTEINVDBUSER, "The database user name is either invalid or blank", ""),
    NAMED(KORVAL_REMOTENODBUSER,
          "The database user '%s' does not exist for the database '%s' on the database server at "
          "'%s'",
          "UDR"),
    NAMED(KORVAL_REMOTEDUPDBUSER,
          "The database user '%s' already exists for the database '%s' on the database server at "
          "'%s'",
          "UDR"),
    UNNAMED(KORVAL_REMOTEINVPROC, "The procedure name is either invalid or blank", ""),
    UNNAMED(KORVAL_REMOTENOPROC, "The procedure '%s' does not exist on the database server at '%s'",
            "PR"),
    UNNAMED(KORVAL_REMOTEDUPPROC,
            "The procedure '%s' already exists on the database server at '%s'", "PR"),
    UNNAMED(KORVAL_REMOTEINVPROCUSER, "The procedure user name is either invalid or blank", ""),
    UNNAMED(KORVAL_REMOTENOPROCUSER,
            "The procedure user '%s' does not exist for the database '%s' on the database server "
            "at '%s'",
            "UPR"),
    UNNAMED(KORVAL_REMOTEDUPPROCUSER,
            "The procedure user '%s' already exists for the database '%s' on the database server "
            "at '%s'",
            "UPR"),
    UNNAMED(KORVAL_REMOTEINVEVENT, "The event name is either invalid or blank", ""),
    UNNAMED(KORVAL_REMOTENOEVENT, "The event '%s' does not exist on the database server at '%s'",
            "ER"),
    UNNAMED(KORVAL_REMOTEDUPEVENT, "The event '%s' already exists on the database server at '%s'",
            "ER"),
    NAMED(KORVAL_REMOTEINVREQUEST,
          "An invalid or unknown request was made to the database server at '%s'", "R"),
    NAMED(KORVAL_IMPORTERROR, "An error occurred during the import into the table '%s' - %s", "TM"),
    NAMED(KORVAL_EXPORTERROR, "An error occurred during the export from the table '%s' - %s", "TM"),
    NAMED(KORVAL_LOADSTREAMERROR,
          "An error occurred during the loading of a stream into the table '%s' - %s", "TM"),
    NAMED(KORVAL_SAVESTREAMERROR,
          "An error occurred during the saving of the table '%s' to a stream - %s", "TM"),
    NAMED(KORVAL_TRIGGERERROR, "An error occurred during a trigger on the table '%s' - %s", "TM"),
    UNNAMED(KORVAL_TRANSTRIGGERERROR,
            "An error occurred during a transaction trigger on the database '%s' - %s", "DM"),
    NAMED(KORVAL_SQLPARSE, "SQL parsing error - %s at line %u, column %u", "MLC"),
    NAMED(KORVAL_SQLEXEC, "SQL execution error - %s", "M"),
    NAMED(KORVAL_OLDVERSION, "The table '%s' is not the correct version", "T"),
    NAMED(KORVAL_BADSIGNATURE, "The table or backup file '%s' is not valid", "T"),
    NAMED(KORVAL_SEARCHCOLREQD, "Invalid field '%s' specified for the index '%s' in the table '%s'",
          "FIT"),
    NAMED(KORVAL_TABLEEXISTS, "The table '%s' already exists", "T"),
    NAMED(KORVAL_COMPRESS, "Error compressing data", ""),
    NAMED(KORVAL_UNCOMPRESS, "Error uncompressing data", ""),
    NAMED(KORVAL_CANNOTLOADLDDRV,
          "The locale support for the table '%s' is not available or installed", "T"),
};

#undef NAMED
#undef UNNAMED

// Compares each code with the one before it, starting at index 1 so that i - 1 is valid. Equal
// neighbours fail too, so a code listed twice stops the build just as an unsorted row does: 9730
// before 9729 gives false, and so does 9729 twice.
constexpr bool IsAscending() {
  for (size_t i = 1; i < ERROR_TABLE.size(); ++i) {
    if (ERROR_TABLE[i - 1].Code >= ERROR_TABLE[i].Code) return false;
  }
  return true;
}
// Bisection on unsorted rows would miss codes that are in the table, and their messages would
// silently turn into the unknown-error text.
static_assert(IsAscending(), "the error table is searched by bisection");

// Every template gets exactly as many values as it has places.
constexpr bool PlacesMatchValues() {
  for (const TErrorEntry& e : ERROR_TABLE) {
    // The scan must recognise the same places as FormatErrorString, namely %s and %u. In both, a
    // percent sign followed by anything else is plain text.
    size_t places = 0;
    // A row without a template skips the loop and counts zero places, so it passes only with an
    // empty letter string.
    for (const char* p = e.Template; p != nullptr && *p != '\0'; ++p) {
      // Reading p[1] stays inside the string because p[0] is not the terminator; at the last
      // character it yields the terminator.
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) ++places;
    }
    // Only the number is compared, not the order or kind of the letters. char_traits supplies the
    // length because strlen is not guaranteed to work in a constant expression.
    if (places != std::char_traits<char>::length(e.Values)) return false;
  }
  return true;
}
static_assert(PlacesMatchValues(), "a template and its value letters disagree");

// Copies the codes out of the rows, because a span of int32_t needs them side by side in memory
// and in the table the text pointers lie between them. The copy keeps the table's ascending order.
constexpr std::array<int32_t, ERROR_TABLE.size()> MakeCodeList() {
  std::array<int32_t, ERROR_TABLE.size()> codes{};
  for (size_t i = 0; i < ERROR_TABLE.size(); ++i) codes[i] = ERROR_TABLE[i].Code;
  return codes;
}
// Has static storage, so the span that AllErrorCodes returns stays valid for the whole run.
constexpr std::array CODE_LIST = MakeCodeList();

// Finds the row of a code by bisection, or gives nullptr when the code is not listed. The pointer
// leads into the constant table, so it does not expire and nobody frees it.
const TErrorEntry* FindEntry(uint16_t code) noexcept {
  auto it = std::lower_bound(ERROR_TABLE.begin(), ERROR_TABLE.end(), int32_t{code},
                             [](const TErrorEntry& e, int32_t c) { return e.Code < c; });
  // lower_bound gives the first row whose code is not less than the wanted one, which need not be
  // the same code: 8707 lands on 8708 and is rejected here. A code above the last row, such as
  // 65535, gives end(), which has to be ruled out before the row is read.
  return it != ERROR_TABLE.end() && it->Code == code ? &*it : nullptr;
}

// Without the cast, to_string would print a minus sign. With it, -1 becomes 4294967295, while zero
// and positive values look the same as before.
void AppendUnsigned(AnsiString& out, int32_t value) {
  // A "%u" place shows the 32-bit pattern as an unsigned number.
  out += std::to_string(static_cast<uint32_t>(value));
}

// The operating-system error of the "unknown operating-system error"
// message: the system's own number and its text, which say far more than the
// engine code the number was mapped to. The text is always the C locale's
// (ASCII), whatever locale the program runs under, so it is valid CP932.
void AppendOSError(AnsiString& out, const TErrorContext& context) {
  // Zero means that no errno was recorded. The engine's own number is then shown without a text,
  // since there is no system error to describe.
  if (context.OSErrno == 0) {
    AppendUnsigned(out, context.OSErrorNumber);
    return;
  }
  AppendUnsigned(out, context.OSErrno);
  // Created on first use and kept until the process ends. The language runs the initialisation of
  // a local static once, even when several threads get here together. newlocale returns a zero
  // locale on failure; the message then keeps the number and only lacks the text.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (cLocale != locale_t{}) {
    out += " (";
    // strerror_l takes the locale as an argument, so the program's own locale setting is not
    // touched. The result is copied at once because a later call may reuse its storage. For errno
    // 28 on Linux the place reads "28 (No space left on device)".
    out += strerror_l(context.OSErrno, cLocale);
    out += ')';
  }
}

// Appends the one context value that a letter stands for. Names go in byte for byte, so an empty
// name leaves nothing between the quotes of the template. A new letter needs a case here as well
// as a line in the list above TErrorEntry.
void AppendValue(AnsiString& out, char letter, const TErrorContext& context) {
  const TErrorNames& n = context.Names;
  switch (letter) {
    case 'T':
      out += n.TableName;
      break;
    case 'D':
      out += n.DatabaseName;
      break;
    case 'F':
      out += n.FieldName;
      break;
    case 'I':
      out += n.IndexName;
      break;
    case 'R':
      out += n.RemoteName;
      break;
    case 'U':
      out += n.UserName;
      break;
    case 'M':
      out += n.Message;
      break;
    case 'P':
      out += n.ProcedureName;
      break;
    case 'E':
      out += n.EventName;
      break;
    case 'L':
      AppendUnsigned(out, n.Line);
      break;
    case 'C':
      AppendUnsigned(out, n.Column);
      break;
    case 'S':
      AppendUnsigned(out, n.SessionID);
      break;
    // The one value that does not come from Names: it depends on both system error numbers, so the
    // whole context is passed on.
    case 'O':
      AppendOSError(out, context);
      break;
    // A letter without a case makes its place vanish from the message. Neither static assertion
    // notices that, since they look at order and count only.
    default:
      break;
  }
}

}  // namespace

// Walks the template once, copying plain bytes and putting the next value at each place. Only the
// template is scanned, so a "%s" inside a table name or a message text comes out as those two
// characters.
AnsiString FormatErrorString(uint16_t errorCode, const TErrorContext& context) {
  const TErrorEntry* entry = FindEntry(errorCode);
  // Two cases share this text: a code that is not in the table, and a listed code without a
  // template, such as KORVAL_NONE. The second test also keeps the loop below from reading through
  // a null pointer.
  if (entry == nullptr || entry->Template == nullptr) return AnsiString(UNKNOWN_ERROR_TEXT);

  AnsiString out;
  // Only a starting capacity that spares reallocations for messages of usual length; longer text
  // still grows the string.
  out.reserve(160);
  // Moves on by one letter per filled place, so it points at the letter for the next place.
  const char* values = entry->Values;
  for (const char* p = entry->Template; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && *values != '\0') {
      AppendValue(out, *values++, context);
      // Steps onto the s or u, and the loop's own increment then steps past it. Without this the
      // letter would be copied into the message after the value.
      ++p;
    } else {
      out += *p;
    }
  }
  // The limit applies to the filled text, so the end of the message is what gets lost, often the
  // free text placed last. A double-byte character that would be split is dropped whole, so the
  // result can be 253 bytes long. Text of exactly 254 bytes is left alone.
  if (out.size() > MAX_ERROR_STRING_BYTES) out = rtl::LeftStrMbcs(out, MAX_ERROR_STRING_BYTES);
  return out;
}

// The view points at a string literal of the table, so callers may keep it. An empty result has
// two meanings: 10243 is listed without a name, and 8707 is not listed. Only AllErrorCodes tells
// them apart.
std::string_view TranslateErrorConstant(uint16_t value) noexcept {
  const TErrorEntry* entry = FindEntry(value);
  return entry != nullptr ? std::string_view(entry->Name) : std::string_view();
}

std::span<const int32_t> AllErrorCodes() noexcept { return CODE_LIST; }

}  // namespace korval
