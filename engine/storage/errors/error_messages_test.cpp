/*
 * Checks the message and the constant name of every engine error code against a list written out
 * by hand, then the special cases of formatting. The list uses literal numbers and finished
 * sentences, so it shares nothing with the engine's table that could hide a mistake made there.
 * The other tests build small contexts of their own to cover codes without text, empty and
 * negative values, system errors, and the cut at the length limit. The expected system error
 * numbers and texts are those of Linux with glibc.
 */
#include "engine/storage/errors/error_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "engine/storage/errors/error_codes.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

// A context in which every value differs, so a value in the wrong place shows.
TErrorContext SampleContext() {
  TErrorContext c;
  // Would print as 11047 if the formatter used it. With the errno below also set, the message has
  // to show the errno, so the pair checks which of the two numbers wins.
  c.OSErrorNumber = KORVAL_OSUNKNOWN;
  // On Linux this is 28, "No space left on device", which is what the expected entry for 11047
  // contains.
  c.OSErrno = ENOSPC;
  c.Names = {.RemoteName = "srv",
             .UserName = "usr",
             .DatabaseName = "db",
             .TableName = "tbl",
             .FieldName = "fld",
             .IndexName = "idx",
             .Message = "msg",
             .ProcedureName = "proc",
             .EventName = "evt",
             .Line = 12,
             .Column = 34,
             .SessionID = 56};
  return c;
}

// One expected result. Codes are plain numbers and messages have their values already filled in,
// so a renumbered constant, a reworded template or swapped value letters fails the comparison
// instead of changing both sides at once.
struct TExpectedError {
  // An int32_t like the elements of AllErrorCodes, so the two sets compare directly. The largest
  // code listed is 15878, so the casts to uint16_t in the test lose nothing.
  int32_t Code;
  // Empty for codes that the engine lists without a constant name, such as 10243.
  const char* Name;
  // For codes 0 and 11284 this is the general unknown-error text, because their rows have no
  // template.
  const char* Message;
};

// Every code the engine knows, with its constant name and its message filled
// from SampleContext().
constexpr TExpectedError EXPECTED_ERRORS[] = {
    {0, "KORVAL_NONE", "An unknown error occurred"},
    {8705, "KORVAL_BOF", "Beginning of table 'tbl' unexpectedly encountered"},
    {8706, "KORVAL_EOF", "End of table 'tbl' unexpectedly encountered"},
    {8708, "KORVAL_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'tbl'"},
    {8709, "KORVAL_NOCURRREC", "No current record in the table 'tbl'"},
    {8710, "KORVAL_RECNOTFOUND", "Record not found in the table 'tbl'"},
    {8711, "KORVAL_ENDOFBLOB", "End of BLOB field in the table 'tbl' reached prematurely"},
    {8961, "KORVAL_HEADERCORRUPT", "Header information corrupt in the table 'tbl'"},
    {8962, "KORVAL_FILECORRUPT", "Data record buffers corrupt in the table 'tbl'"},
    {8963, "KORVAL_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'tbl'"},
    {8965, "KORVAL_INDEXCORRUPT", "Index page buffers corrupt in the table 'tbl'"},
    {9217, "KORVAL_READERR", "Error reading from the table or backup file 'tbl'"},
    {9218, "KORVAL_WRITEERR", "Error writing to the table or backup file 'tbl'"},
    {9477, "KORVAL_RECTOOBIG", "Maximum record size exceeded in the table 'tbl'"},
    {9479, "KORVAL_TABLEFULL", "The table 'tbl' is full and cannot contain any more data"},
    {9480, "KORVAL_DATABASEFULL", "The database 'db' is full and cannot contain any more tables"},
    {9482, "KORVAL_INTERNALLIMIT", "Too many filters defined for the table 'tbl'"},
    {9487, "KORVAL_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table 'tbl'"},
    {9492, "KORVAL_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table 'tbl'"},
    {9494, "KORVAL_OPENBLOBLIMIT", "Too many BLOBs opened in the table 'tbl'"},
    {9498, "KORVAL_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table 'tbl'"},
    {9729, "KORVAL_KEYVIOL", "Duplicate key found in the index 'idx' of the table 'tbl'"},
    {9730, "KORVAL_MINVALERR",
     "The value for the field 'fld' in the table 'tbl' is below the minimum allowable value"},
    {9731, "KORVAL_MAXVALERR",
     "The value for the field 'fld' in the table 'tbl' is above the maximum allowable value"},
    {9732, "KORVAL_REQDERR", "A value must be provided for the field 'fld' in the table 'tbl'"},
    {9985, "KORVAL_OUTOFRANGE", "Invalid field number or name 'fld' specified for the table 'tbl'"},
    {9993, "KORVAL_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table 'tbl' and cannot be added again"},
    {9998, "KORVAL_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table 'tbl' specified"},
    {10000, "KORVAL_INVALIDFLDTYPE",
     "Invalid field definition specified for the field 'fld' in the table 'tbl'"},
    {10006, "KORVAL_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field 'fld' in the table "
     "'tbl'"},
    {10010, "KORVAL_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table 'tbl'"},
    {10015, "KORVAL_INVALIDPASSWORD", "Password provided for the table 'tbl' is invalid"},
    {10022, "KORVAL_INVALIDINDEXNAME",
     "Invalid secondary index name 'idx' specified for the table 'tbl'"},
    {10023, "KORVAL_INVALIDIDXDESC",
     "Invalid field number 'fld' specified in the index 'idx' for the table 'tbl'"},
    {10026, "KORVAL_INVALIDKEY",
     "Invalid key size specified in the index 'idx' for the table 'tbl'"},
    {10027, "KORVAL_INDEXEXISTS", "The secondary index 'idx' already exists for the table 'tbl'"},
    {10029, "KORVAL_INVALIDBLOBLEN", "Invalid BLOB length in the table 'tbl'"},
    {10030, "KORVAL_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table 'tbl' specified"},
    {10031, "KORVAL_TABLEOPEN", "The table 'tbl' is already in use"},
    {10038, "KORVAL_INVALIDFIELDNAME",
     "Invalid or duplicate field name 'fld' specified for the table 'tbl'"},
    {10050, "KORVAL_NOSUCHFILTER", "Invalid filter handle specified for the table 'tbl'"},
    {10051, "KORVAL_INVALIDFILTER", "Filter error for the table 'tbl' - msg at line 12, column 34"},
    {10221, "KORVAL_LOCKREADLOCK", "Cannot read lock the lock file for the database 'db'"},
    {10222, "KORVAL_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database 'db'"},
    {10223, "KORVAL_LOCKWRITELOCK", "Cannot write lock the lock file for the database 'db'"},
    {10224, "KORVAL_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database 'db'"},
    {10225, "KORVAL_READLOCK", "Cannot read lock the table 'tbl'"},
    {10226, "KORVAL_READUNLOCK", "Cannot read unlock the table 'tbl'"},
    {10227, "KORVAL_WRITELOCK", "Cannot write lock the table 'tbl'"},
    {10228, "KORVAL_WRITEUNLOCK", "Cannot write unlock the table 'tbl'"},
    {10229, "KORVAL_TRANSLOCK", "Transaction cannot lock the database 'db'"},
    {10230, "KORVAL_TRANSUNLOCK", "Transaction cannot unlock the database 'db'"},
    {10241, "KORVAL_LOCKED", "Cannot lock the table 'tbl'"},
    {10242, "KORVAL_UNLOCKFAILED", "Cannot unlock the table or record in the table 'tbl'"},
    {10243, "", "Cannot lock the session (ID: 56)"},
    {10253, "KORVAL_NEEDEXCLACCESS", "The table 'tbl' must be opened exclusively"},
    {10258, "KORVAL_RECLOCKFAILED", "Cannot lock record in the table 'tbl'"},
    {10498, "KORVAL_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table 'tbl', a password is required"},
    {10753, "KORVAL_NOTABLOB", "Invalid BLOB field 'fld' specified for the table 'tbl'"},
    {11010, "KORVAL_OSENOENT", "Table or backup file 'tbl' does not exist"},
    {11012, "KORVAL_OSEMFILE",
     "Too many operating system files open while attempting to open the table 'tbl'"},
    {11013, "KORVAL_OSEACCES", "Access denied to table or backup file 'tbl'"},
    {11014, "KORVAL_OSEBADF", "Invalid operating system file handle for the table 'tbl'"},
    {11016, "KORVAL_OSENOMEM",
     "There is insufficient operating system memory available for the current operation"},
    {11023, "KORVAL_OSENODEV",
     "Access denied to logical operating system device for the table 'tbl'"},
    {11025, "KORVAL_OSENOTSAM", "The table or backup file 'tbl' has been moved"},
    {11047, "KORVAL_OSUNKNOWN",
     "An unknown operating system error 28 (No space left on device) occurred with the table or "
     "backup file 'tbl'"},
    {11276, "KORVAL_REMOTECOMMLOST",
     "The connection to the database server at 'srv' has been lost"},
    {11277, "KORVAL_REMOTEENCRYPTREQ",
     "The database server at 'srv' requires an encrypted connection"},
    {11279, "KORVAL_REMOTEUNKNOWN",
     "An unknown error ('msg') occurred with the connection to the database server at 'srv', "
     "please check the server log"},
    {11280, "KORVAL_REMOTECONNECT",
     "A connection to the database server at 'srv' cannot be established"},
    {11281, "KORVAL_REMOTENOLOGIN",
     "A connection to the database server at 'srv' cannot be established, the server is not "
     "accepting new logins"},
    {11282, "KORVAL_REMOTEMAXCONNECT",
     "A connection to the database server at 'srv' cannot be established, the maximum number of "
     "server or user connections has been reached"},
    {11283, "KORVAL_REMOTEADDRESSBLOCK",
     "A connection to the database server at 'srv' cannot be established, the client address is "
     "blocked"},
    {11284, "KORVAL_REMOTECALLBACK", "An unknown error occurred"},
    {11285, "KORVAL_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at 'srv'"},
    {11286, "KORVAL_REMOTEVERSION",
     "A call to the database server at 'srv' failed, the client engine version does not match the "
     "server"},
    {11287, "KORVAL_REMOTEINVLOGIN",
     "A connection to the database server at 'srv' cannot be established, the login information "
     "provided is invalid"},
    {11288, "KORVAL_REMOTENOTAUTH",
     "The user 'usr' is not authorized to perform this operation with the database 'db' on the "
     "database server at 'srv'"},
    {11289, "KORVAL_REMOTENOTADMIN",
     "The user 'usr' is not authorized to perform administration functions on the database server "
     "at 'srv'"},
    {11290, "KORVAL_REMOTEINVUSER", "The user name is either invalid or blank"},
    {11291, "KORVAL_REMOTENOUSER", "The user 'usr' does not exist on the database server at 'srv'"},
    {11292, "KORVAL_REMOTEDUPUSER",
     "The user 'usr' already exists on the database server at 'srv'"},
    {11293, "KORVAL_REMOTEINVDB", "The database name or directory is either invalid or blank"},
    {11294, "KORVAL_REMOTENODB",
     "The database 'db' does not exist on the database server at 'srv'"},
    {11295, "KORVAL_REMOTEDUPDB",
     "The database 'db' already exists on the database server at 'srv'"},
    {11296, "KORVAL_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
    {11297, "KORVAL_REMOTENODBUSER",
     "The database user 'usr' does not exist for the database 'db' on the database server at "
     "'srv'"},
    {11298, "KORVAL_REMOTEDUPDBUSER",
     "The database user 'usr' already exists for the database 'db' on the database server at "
     "'srv'"},
    {11299, "", "The procedure name is either invalid or blank"},
    {11300, "", "The procedure 'proc' does not exist on the database server at 'srv'"},
    {11301, "", "The procedure 'proc' already exists on the database server at 'srv'"},
    {11302, "", "The procedure user name is either invalid or blank"},
    {11303, "",
     "The procedure user 'usr' does not exist for the database 'proc' on the database server at "
     "'srv'"},
    {11304, "",
     "The procedure user 'usr' already exists for the database 'proc' on the database server at "
     "'srv'"},
    {11305, "", "The event name is either invalid or blank"},
    {11306, "", "The event 'evt' does not exist on the database server at 'srv'"},
    {11307, "", "The event 'evt' already exists on the database server at 'srv'"},
    {11308, "KORVAL_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at 'srv'"},
    {11309, "KORVAL_IMPORTERROR", "An error occurred during the import into the table 'tbl' - msg"},
    {11310, "KORVAL_EXPORTERROR", "An error occurred during the export from the table 'tbl' - msg"},
    {11312, "KORVAL_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table 'tbl' - msg"},
    {11313, "KORVAL_SAVESTREAMERROR",
     "An error occurred during the saving of the table 'tbl' to a stream - msg"},
    {11314, "KORVAL_TRIGGERERROR", "An error occurred during a trigger on the table 'tbl' - msg"},
    {11315, "", "An error occurred during a transaction trigger on the database 'db' - msg"},
    {11949, "KORVAL_SQLPARSE", "SQL parsing error - msg at line 12, column 34"},
    {11950, "KORVAL_SQLEXEC", "SQL execution error - msg"},
    {12035, "KORVAL_OLDVERSION", "The table 'tbl' is not the correct version"},
    {12036, "KORVAL_BADSIGNATURE", "The table or backup file 'tbl' is not valid"},
    {12292, "KORVAL_SEARCHCOLREQD",
     "Invalid field 'fld' specified for the index 'idx' in the table 'tbl'"},
    {13060, "KORVAL_TABLEEXISTS", "The table 'tbl' already exists"},
    {15001, "KORVAL_COMPRESS", "Error compressing data"},
    {15002, "KORVAL_UNCOMPRESS", "Error uncompressing data"},
    {15878, "KORVAL_CANNOTLOADLDDRV",
     "The locale support for the table 'tbl' is not available or installed"},
};

// Works in both directions: the loop proves that each expected code has the right name and text,
// and the set comparison afterwards proves that the engine lists no code beyond these. Adding a
// code to the engine means adding an entry above and raising the count at the end.
TEST(ErrorMessages, EveryCodeHasItsNameAndMessage) {
  const TErrorContext context = SampleContext();
  // Collects the codes while they are checked, so the comparison below covers exactly the entries
  // that the loop went through.
  std::set<int32_t> listed;
  for (const TExpectedError& e : EXPECTED_ERRORS) {
    // Adds the code to a failure report; without it, failures from the shared lines below would
    // not say which entry they belong to when only the name is wrong.
    SCOPED_TRACE(e.Code);
    listed.insert(e.Code);
    // The left side is a string_view, so the comparison is by content and not by pointer.
    EXPECT_EQ(TranslateErrorConstant(static_cast<uint16_t>(e.Code)), e.Name);
    EXPECT_EQ(FormatErrorString(static_cast<uint16_t>(e.Code), context), e.Message);
  }
  // The engine knows exactly these codes, no more.
  const auto all = AllErrorCodes();
  // Comparing sets ignores order and repeats. Neither needs a check here, because the engine's
  // table does not compile unless its codes strictly ascend.
  EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()), listed);
  // The set comparison alone would still pass if a code were removed from the engine and from the
  // expected list together; the fixed count catches that.
  EXPECT_EQ(listed.size(), 114u);
}

// Covers both ways to reach the unknown-error text, and both ways to get an empty name. Codes 0
// and 11284 are listed but have no template, while the other three are not listed at all.
TEST(ErrorMessages, UnknownCodesAndCodesWithoutText) {
  const TErrorContext context = SampleContext();
  // The unlisted codes hit different spots of the bisection: 1 lies between the first two rows,
  // 8707 falls in the gap between 8706 and 8708, and 65535 lies past the last row, where the
  // search ends without a row to look at.
  for (uint16_t code :
       {uint16_t{0}, uint16_t{11284}, uint16_t{1}, uint16_t{8707}, uint16_t{65535}}) {
    SCOPED_TRACE(code);
    // The text is spelled out instead of taken from UNKNOWN_ERROR_TEXT, so a change of that
    // constant is noticed.
    EXPECT_EQ(FormatErrorString(code, context), "An unknown error occurred");
  }
  // Falls in a gap of the table, so the bisection stops at 8708, whose name must not be returned.
  EXPECT_EQ(TranslateErrorConstant(8707), "");
  EXPECT_EQ(TranslateErrorConstant(65535), "");
  // Unlike the two codes above, this one is listed and has a message; only its name is empty.
  EXPECT_EQ(TranslateErrorConstant(10243), "");
}

// An empty context is not an error: the fixed words stay, names become nothing and numbers become
// 0.
TEST(ErrorMessages, EmptyContextLeavesPlacesEmpty) {
  // Both pairs of quotes remain because they belong to the template and not to the values.
  EXPECT_EQ(FormatErrorString(KORVAL_KEYVIOL, TErrorContext{}),
            "Duplicate key found in the index '' of the table ''");
  // The two spaces after the dash are intended: the empty message stood between them. Line and
  // column read 0 because the braces zero the numbers of the context.
  EXPECT_EQ(FormatErrorString(KORVAL_SQLPARSE, TErrorContext{}),
            "SQL parsing error -  at line 0, column 0");
}

// Uses the SQL parsing message because it has one text place followed by two number places, so a
// negative and an ordinary number can be checked side by side.
TEST(ErrorMessages, NumbersAreShownUnsigned) {
  TErrorContext c;
  c.Names.Message = "x";
  // As a 32-bit pattern -1 has all bits set, which read as unsigned is 2^32 - 1 = 4294967295.
  c.Names.Line = -1;
  // A positive value has to come through unchanged, which shows that the conversion affects
  // negative numbers only.
  c.Names.Column = 7;
  EXPECT_EQ(FormatErrorString(KORVAL_SQLPARSE, c),
            "SQL parsing error - x at line 4294967295, column 7");
}

// Formats the same code each time and varies only the two recorded numbers, to show when the errno
// is printed with its text and when the engine's number is printed alone.
TEST(ErrorMessages, UnknownOSErrorShowsTheSystemNumberAndText) {
  struct TCase {
    // Goes into OSErrorNumber, the engine's number for the failure. It appears in the text only
    // when the errno is 0.
    int32_t Mapped;
    // Goes into OSErrno, the system's own number. Any value other than 0 takes precedence over the
    // mapped one.
    int32_t Errno;
    const char* Expected;
  };
  // The first two cases share one mapped number, so only the errno can make their texts differ: 5
  // and 36. The last two have no errno and fall back to the mapped number, giving 11047 and 0 with
  // no text in parentheses.
  const TCase cases[] = {
      {KORVAL_OSUNKNOWN, EIO,
       "An unknown operating system error 5 (Input/output error) occurred with the table or "
       "backup file 'kamoku.dat'"},
      {KORVAL_OSUNKNOWN, ENAMETOOLONG,
       "An unknown operating system error 36 (File name too long) occurred with the table or "
       "backup file 'kamoku.dat'"},
      // Raised without an operating-system error behind it: the number the
      // engine recorded, and no text.
      {KORVAL_OSUNKNOWN, 0,
       "An unknown operating system error 11047 occurred with the table or backup file "
       "'kamoku.dat'"},
      {0, 0,
       "An unknown operating system error 0 occurred with the table or backup file 'kamoku.dat'"},
  };
  // Each case starts from a fresh context, so no number is carried over from the case before.
  for (const TCase& t : cases) {
    TErrorContext c;
    c.OSErrorNumber = t.Mapped;
    c.OSErrno = t.Errno;
    c.Names.TableName = "kamoku.dat";
    EXPECT_EQ(FormatErrorString(KORVAL_OSUNKNOWN, c), t.Expected);
  }
}

// The free-text place can make a message longer than the 254 bytes a message
// holds; the cut never leaves half of a double-byte character.
TEST(ErrorMessages, LongMessageIsCutWithoutSplittingACharacter) {
  // "Error compressing data" has no places; 11314 is "An error occurred
  // during a trigger on the table '%s' - %s".
  const std::string prefix = "An error occurred during a trigger on the table '";
  // The prefix has 49 bytes, the name 4 plus the padding, and "' - " another 4, so the message
  // text starts at byte 57 + pad. That leaves 197 - pad bytes for two-byte characters. With
  // padding 0 or 2 the room is odd, one byte stays unused and the result has 253 bytes; with 1 or
  // 3 it is even and the result has 254. The loop thus meets the limit both inside a character and
  // between two.
  for (size_t pad = 0; pad < 4; ++pad) {
    SCOPED_TRACE(pad);
    TErrorContext c;
    // Double-byte characters in the table name as well, so the cut has to get past some of them
    // before it reaches the message text.
    c.Names.TableName = std::string(pad, 'x') + "\x89\xc8\x96\xda";  // 科目
    c.Names.Message.clear();
    // 150 characters are 300 bytes, more than the limit by themselves, so the cut falls inside
    // this text for each padding. The trail byte 0x5C is also a valid single-byte character, so
    // the last byte alone cannot show whether a character is whole.
    for (int i = 0; i < 150; ++i) c.Names.Message += "\x95\x5c";  // 表: trail byte is '\'
    const AnsiString text = FormatErrorString(KORVAL_TRIGGERERROR, c);
    EXPECT_LE(text.size(), MAX_ERROR_STRING_BYTES);
    // The lower bound matters as much as the upper one: at most one byte may be given up to keep a
    // character whole, so a cut that drops more than needed fails too.
    EXPECT_GE(text.size(), MAX_ERROR_STRING_BYTES - 1);
    // The beginning must survive untouched, since shortening may only take bytes from the end.
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    // Stepping through the text by character lands exactly on its end, and
    // the last character is a whole 表.
    size_t i = 0;
    while (i < text.size()) i = rtl::NextCharIndex(text, i);
    EXPECT_EQ(i, text.size());
    // A cut through the middle of a character would leave a lone lead byte at the end, and the
    // last two bytes would then be 0x5C 0x95 instead.
    EXPECT_EQ(text.substr(text.size() - 2), "\x95\x5c");
  }
}

}  // namespace
}  // namespace korval
