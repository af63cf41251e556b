/*
 * Checks the string and path helpers against tables of inputs and expected results, with single
 * calls where a table would add nothing. Many inputs hold characters whose second byte is 5C, so a
 * helper that scanned plain bytes for a backslash would cut them in half and fail here. The tests
 * share only the byte macros and can run in any order. Within the test of pieces the order of
 * calls matters, because the list and the text carry over from one call to the next.
 */
#include "engine/storage/support/text_utils.h"

#include <gtest/gtest.h>

namespace korval {
namespace {

// 決算表: 8C 88 8E 5A 95 5C. The trail byte of 表 is "\".
#define KESSANHYO "\x8C\x88\x8E\x5A\x95\x5C"
// Macros rather than constants, so that they join with the literals beside them. Escapes are
// converted before literals are joined, so a hex escape at the end of a macro cannot take in a
// following digit or letter.
#define HYO "\x95\x5C"
#define SO "\x83\x5C"  // ソ

TEST(TextUtils, PathHelpersSkipTrailBytes) {
  struct Case {
    const char* input;
    std::string (*fn)(std::string_view);
    const char* expected;
  };
  // In the first row the folder's separator is byte 10, after 3 bytes of drive and 6 of name; only
  // that byte may go. Without it the text still ends in 5C, but as the second half of a character,
  // so stripping leaves it alone and adding appends a real separator.
  const Case cases[] = {
      {"C:\\" KESSANHYO "\\", StripTrailingBackslash, "C:\\" KESSANHYO},
      {"C:\\" KESSANHYO "\\\\", StripTrailingBackslash, "C:\\" KESSANHYO "\\"},
      {"C:\\" KESSANHYO, StripTrailingBackslash, "C:\\" KESSANHYO},
      {"C:\\" KESSANHYO "\\\\\\", StripTrailingBackslashes, "C:\\" KESSANHYO},
      {"C:\\" KESSANHYO, StripTrailingBackslashes, "C:\\" KESSANHYO},
      {"C:\\" KESSANHYO, AddTrailingBackslash, "C:\\" KESSANHYO "\\"},
      {"C:\\" KESSANHYO "\\", AddTrailingBackslash, "C:\\" KESSANHYO "\\"},
      {"  C:\\data  ", AddTrailingBackslash, "C:\\data\\"},
      {"   ", AddTrailingBackslash, ""},
      {"\\\\" HYO "\\\\", StripOuterBackslashes, HYO},
      {"\\\\" SO, StripOuterBackslashes, SO},
      {"\\\\a\\", StripLeadingBackslash, "\\a\\"},
      {"\\\\a\\", StripLeadingBackslashes, "a\\"},
      {" \\a\\ ", StripTrailingBackslash, "\\a"},
      {"C:\\" KESSANHYO "\\t.dat", ExtractFileNameAnsi, "t.dat"},
      {"C:\\" KESSANHYO, ExtractFileNameAnsi, KESSANHYO},
      {"C:" HYO, ExtractFileNameAnsi, HYO},
      {"C:\\" HYO ".dat", ExtractFileExtAnsi, ".dat"},
      {"C:\\dir.x\\file", ExtractFileExtAnsi, ""},
      {"a/b/" HYO "/", SlashesToBackslashes, "a\\b\\" HYO "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fn(c.input), c.expected) << "input '" << c.input << "'";
  }
}

TEST(TextUtils, PathDelimitersAndMemoryName) {
  EXPECT_TRUE(HasPathDelimiters("C:x"));
  EXPECT_TRUE(HasPathDelimiters("dir\\table"));
  // The bytes are 95 5C 5C: the second is a trail byte, the third a true separator.
  EXPECT_TRUE(HasPathDelimiters(HYO "\\"));
  EXPECT_FALSE(HasPathDelimiters(HYO));  // only a trail byte looks like "\"
  EXPECT_FALSE(HasPathDelimiters("table"));
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName(" Memory "));
  EXPECT_TRUE(IsMemoryDatabaseName("MEMORY"));
  // The whole name has to match, so an extra character or a folder in front makes it an ordinary
  // name.
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
  EXPECT_FALSE(IsMemoryDatabaseName("C:\\Memory"));
}

TEST(TextUtils, FileExtensions) {
  struct Case {
    const char* name;
    const char* oldExt;
    const char* newExt;
    const char* expected;
  };
  // An old extension that differs is kept and the new one goes behind it, as in table.idx.dbk.
  // With an empty old extension the dot in dir.x must not count, since it belongs to the folder.
  const Case replace[] = {
      {"table.dat", ".dat", ".dbk", "table.dbk"},
      {"table.DAT", ".dat", ".dbk", "table.dbk"},
      {"table.idx", ".dat", ".dbk", "table.idx.dbk"},
      {"table", "", ".dbk", "table.dbk"},
      {"  table.dat ", ".dat", ".dbk", "table.dbk"},
      {"C:\\dir.x\\table", "", ".dat", "C:\\dir.x\\table.dat"},
      {"C:\\" KESSANHYO "\\t.dat", ".dat", ".idx", "C:\\" KESSANHYO "\\t.idx"},
  };
  for (const Case& c : replace) {
    EXPECT_EQ(ReplaceFileExtension(c.name, c.oldExt, c.newExt), c.expected) << c.name;
  }
  // Uses the same struct, but the new extension is not read here. An empty extension to remove
  // means whichever one the name has; a.b.dat loses just its last part.
  const Case remove[] = {
      {"C:\\dir.x\\file", "", "", "C:\\dir.x\\file"},
      {"C:\\dir\\file.dat", "", "", "C:\\dir\\file"},
      {"C:\\dir\\file.dat", ".DAT", "", "C:\\dir\\file"},
      {"C:\\dir\\file.dat", ".idx", "", "C:\\dir\\file.dat"},
      {"a.b.dat", ".dat", "", "a.b"},
      {"C:\\" KESSANHYO ".dat", "", "", "C:\\" KESSANHYO},
  };
  for (const Case& c : remove) {
    EXPECT_EQ(RemoveFileExtension(c.name, c.oldExt), c.expected) << c.name;
  }
  EXPECT_EQ(TableNameFromFileName("C:\\" KESSANHYO "\\kamoku.dat", ".dat"), "kamoku");
  EXPECT_EQ(TableNameFromFileName("C:\\data\\kamoku.dat", ".idx"), "kamoku.dat");
  EXPECT_EQ(TableNameFromFileName("kamoku", ".dat"), "kamoku");
}

TEST(TextUtils, Pieces) {
  // Starts with an old entry to show that the split clears the list first.
  std::vector<std::string> list{"old"};
  SplitTextToStrings("a,,b,", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
  SplitTextToStrings(",a", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"", "a"}));
  // Empty text gives no piece at all, not one empty piece.
  SplitTextToStrings("", ",", list);
  EXPECT_TRUE(list.empty());
  SplitTextToStrings("a--b", "--", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // A "\" delimiter never splits a double-byte character.
  SplitTextToStrings("x" HYO "\\y", "\\", list);
  EXPECT_EQ(list, (std::vector<std::string>{"x" HYO, "y"}));

  // Only the first "=" splits; the second stays in the remaining text for a later call.
  std::string text = "key=value=x";
  std::string piece;
  NextDelimitedPiece(text, "=", piece);
  EXPECT_EQ(piece, "key");
  EXPECT_EQ(text, "value=x");
  // With no delimiter found, the whole rest moves into the piece and the text ends up empty.
  NextDelimitedPiece(text, ";", piece);
  EXPECT_EQ(piece, "value=x");
  EXPECT_EQ(text, "");
}

TEST(TextUtils, SearchesMatchOnlyAtCharacterStarts) {
  EXPECT_EQ(PosAnsi("b", "abcb"), 2);
  EXPECT_EQ(LastPosAnsi("b", "abcb"), 4);
  EXPECT_EQ(PosAnsi("", "abc"), 0);
  EXPECT_EQ(PosAnsi("abcd", "abc"), 0);
  EXPECT_EQ(PosAnsi("\\", HYO "\\"), 3);
  // The last 5C is byte 3, a trail byte, so the search has to go on back to byte 1.
  EXPECT_EQ(LastPosAnsi("\\", "\\" HYO), 1);
  EXPECT_EQ(PosAnsi("A", "\x83\x41"), 0);  // trail byte of ア
  // The text is two characters of 83 41. The bytes 41 83 do occur at byte 2, but there they
  // straddle both characters, so this is no match.
  EXPECT_EQ(PosAnsi("\x41\x83", "\x83\x41\x83\x41"), 0);
  EXPECT_EQ(PosAnsi("\x83\x41", "x\x83\x41"), 2);
}

TEST(TextUtils, StringHelpers) {
  EXPECT_EQ(PadLeftAnsi("7", 3, '0'), "007");
  EXPECT_EQ(PadLeftAnsi("1234", 3, '0'), "1234");
  EXPECT_EQ(PadRightAnsi("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadRightAnsi("ab", -1, '.'), "ab");
  EXPECT_EQ(ReplicateAnsi("ab", 3), "ababab");
  EXPECT_EQ(ReplicateAnsi("ab", 0), "");
  EXPECT_EQ(ReplicateAnsi("ab", -2), "");
  EXPECT_EQ(LeftStrAnsi("abcdef", 2), "ab");
  EXPECT_EQ(LeftStrAnsi("ab", 5), "ab");
  EXPECT_EQ(LeftStrAnsi("ab", -1), "");
  EXPECT_EQ(RightStrAnsi("abcdef", 2), "ef");
  EXPECT_EQ(RightStrAnsi("ab", 5), "ab");
  EXPECT_EQ(CopyAnsi("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyAnsi("abcdef", 5, 10), "ef");
  // A start of 0 is moved to 1 without shortening the count, so two bytes come back, not one.
  EXPECT_EQ(CopyAnsi("abcdef", 0, 2), "ab");
  EXPECT_EQ(CopyAnsi("abcdef", 7, 1), "");
  EXPECT_EQ(CopyAnsi("abcdef", 2, -1), "");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(TrimAnsi(" \t a b \r\n"), "a b");
}

TEST(TextUtils, Quotes) {
  struct Case {
    char quote;
    const char* text;
    const char* expected;
  };
  // Three quotes show the direction of the scan: the last two become one and the first stays,
  // leaving two. Four quotes are two pairs and also leave two. The asterisk is neither quote, so
  // both kinds are reduced, but a single quote beside a double quote is no pair.
  const Case undouble[] = {
      {'\'', "it''s", "it's"}, {'\'', "a\"\"b", "a\"\"b"},
      {'"', "a\"\"b", "a\"b"}, {'*', "a''b\"\"c", "a'b\"c"},
      {'\'', "'''", "''"},     {'\'', "''''", "''"},
      {'*', "'\"", "'\""},     {'\'', "", ""},
  };
  for (const Case& c : undouble) EXPECT_EQ(UndoubleQuotes(c.quote, c.text), c.expected) << c.text;

  struct LiteralCase {
    const char* text;
    const char* expected;
  };
  // A literal that begins with a control character still opens with an empty quoted part, and text
  // after a control character opens a new quoted part, joined by a plus sign.
  const LiteralCase literals[] = {
      {"it's", "'it''s'"},           {"\r", "''+#13"},     {"", "''"},
      {"a\r\nb", "'a'+#13+#10+'b'"}, {"\tx", "''+#9+'x'"}, {HYO, "'" HYO "'"},
  };
  for (const LiteralCase& c : literals) EXPECT_EQ(QuotedSQLLiteral(c.text), c.expected);
}

}  // namespace
}  // namespace korval
