// Creating, deleting, renaming and emptying tables through a cursor, on real
// files in a test folder.

#include "engine/cursor/maintenance/table_lifecycle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_information.h"

#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/testing/os_calls_override.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using testing::MakeDefinition;
using testing::MakeField;
using testing::SetIndex;
using testing::TMaintenanceWorld;

TTableDefinition SmallTable() {
  TTableDefinition d =
      MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 10),
                      MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
  SetIndex(d, 1, "ByName", {2});
  d.IndexPageSize = 1020;  // stored as 1024
  d.BlobBlockSize = 124;   // stored as 128
  d.Description = "test";
  d.UserMajorVersion = 1;
  return d;
}

// A file image: `size` zero bytes with runs of bytes (hex) at offsets.
struct TRun {
  size_t Offset;
  const char* Hex;
};

std::string Image(size_t size, std::initializer_list<TRun> runs) {
  std::string image(size, '\0');
  for (const TRun& run : runs)
    for (size_t i = 0; run.Hex[2 * i] != 0; ++i)
      image[run.Offset + i] =
          static_cast<char>(std::stoi(std::string(run.Hex + 2 * i, 2), nullptr, 16));
  return image;
}

// The last-change time of the data header (offset 63, 8 bytes) is the clock's.
std::string WithoutClock(std::string dataFile) {
  std::fill_n(dataFile.begin() + 63, 8, '\0');
  return dataFile;
}

constexpr const char* SIGNATURE = "06216ec1302291d0dd1069f73366b9c762";  // version 6 + digest

TEST(TableLifecycle, CreatedFilesAreByteExact) {
  TMaintenanceWorld w;
  w.Create("small", SmallTable());
  const auto files = testing::TableFiles(w.Folder());
  ASSERT_EQ(files.size(), 3u);
  // Data file: header, then three 768-byte field definitions.
  EXPECT_EQ(WithoutClock(files.at("small.dat")),
            Image(2816, {{0, "02"},  // update stamp
                         {8, SIGNATURE},
                         {29, "01"},  // next ending record
                         // record length 56, 3 fields, 1 BLOB field, block size 128
                         {45, "38000300010080"},
                         {60, "04"},                       // index page size 1024
                         {71, "0474657374"},               // description "test"
                         {193, "01"},                      // user major version
                         {512, "010004636f6465"},          // field 1 "code"
                         {676, "06"},                      // INTEGER
                         {681, "04000019"},                // size 4, offset 25
                         {1280, "0200046e616d65"},         // field 2 "name"
                         {1444, "01000a00000b00001e"},     // STRING(10), size 11, offset 30
                         {2048, "0300046d656d6f"},         // field 3 "memo"
                         {2212, "03160000000800002a"}}));  // BLOB memo, size 8, offset 42
  // Index file: header, 32 definition slots, page 1 holding the full-text
  // parameters (22 stop words, the space and the include characters).
  EXPECT_EQ(
      files.at("small.idx"),
      Image(26112, {{0, "02"},
                    {8, SIGNATURE},
                    {29, "0200000001"},   // next ending page 2, one secondary index
                    {286, "0100000001"},  // data root of position 31: page 1; dirty flag
                    {573, "05"},          // primary: the 5-byte record ID key
                    {640, "010001"},
                    {771, "ffff"},
                    {1280, "0642794e616d65"},  // "ByName"
                    {1341, "10"},              // key 11 + 1, + 4 for the record ID
                    {1410, "01"},
                    {1539, "02"},
                    {24320, "085379732054657874"},  // "Sys Text"
                    {24381, "44"},                  // key size 68
                    {24449, "03"},
                    {24835, "01"},
                    {25088, "04"},  // data page
                    {25101,
                     "16000000010000004102000000414e03000000414e4402000000424503000000464f520300"
                     "0000484f5702000000494e020000004953020000004954020000004f46020000004f4e0200"
                     "00004f52040000005448415403000000544845040000005448495302000000544f03000000"
                     "5741530400000057484154040000005748454e050000005748494348030000005748590400"
                     "000057494c4c20000000feffffff01fc007c0000001001"},
                    {25291, "20"},
                    {25301, "ff03feffff87feffff07ffffffffffffffffffffffffffffff7f"}}));
  EXPECT_EQ(files.at("small.blb"), Image(512, {{0, "01"}, {8, SIGNATURE}, {29, "0100000001"}}));
}

TEST(TableLifecycle, CreateChecksItsCursorAndTheName) {
  TMaintenanceWorld w;
  auto shared = w.Cursor("t", false);
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*shared, SmallTable(), false, false); }),
            KORVAL_NEEDEXCLACCESS);
  auto readOnly = w.Cursor("t");
  readOnly->Mode().ReadOnly = true;
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*readOnly, SmallTable(), false, false); }),
            KORVAL_OSEACCES);
  TTableDefinition bad = SmallTable();
  bad.Fields[1].FieldName = "Code";
  EXPECT_EQ(ErrorCodeOf([&] { w.Create("t", bad); }), KORVAL_INVALIDFIELDNAME);
  EXPECT_TRUE(testing::TableFiles(w.Folder()).empty());  // nothing made

  w.Create("t", SmallTable());
  EXPECT_EQ(ErrorCodeOf([&] { w.Create("T", SmallTable()); }), KORVAL_TABLEEXISTS);
  // Overwrite replaces the table; LeaveOpen leaves the cursor on it.
  TTableDefinition other = SmallTable();
  other.Fields.pop_back();
  auto cursor = w.Cursor("t");
  CreateTable(*cursor, other, true, true);
  ASSERT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(SharedTableOf(*cursor).Header().GetBlobBlockSize(), 128);
  EXPECT_EQ(SharedTableOf(*cursor).Header().GetIndexPageSize(), 1024);
  EXPECT_EQ(GetTextIndexParams(*cursor), DefaultTextIndexParams());
  cursor->CloseCursor(false);
  EXPECT_EQ(testing::TableFiles(w.Folder()).count("t.blb"), 0u);
}

TEST(TableLifecycle, TextParametersGivenAndOverTwoPages) {
  TMaintenanceWorld w;
  TTableDefinition d = SmallTable();
  // 40 words of 30 bytes: more than one 1011-byte page area.
  std::vector<AnsiString> words;
  for (int i = 0; i < 40; ++i)
    words.push_back(AnsiString(29, 'A') + static_cast<char>('A' + i % 26));
  d.StopWords = words;
  d.SpaceChars.Include(' ');
  w.Create("t", d);
  auto cursor = w.Cursor("t");
  const TTextIndexParams params = GetTextIndexParams(*cursor);
  EXPECT_EQ(params.StopWords, words);
  EXPECT_EQ(params.SpaceChars, d.SpaceChars);
  EXPECT_EQ(params.IncludeChars, DefaultTextIndexParams().IncludeChars);
  EXPECT_EQ(testing::TableFiles(w.Folder()).at("t.idx").size(), 25088u + 2 * 1024);
}

TEST(TableLifecycle, DeleteRenameAndEmpty) {
  TMaintenanceWorld w;
  w.Create("t", SmallTable());
  auto cursor = w.Cursor("t");
  cursor->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), KORVAL_TABLEOPEN);
  std::vector<uint8_t> record(cursor->RecordSize());
  for (int32_t i = 0; i < 5; ++i) {
    cursor->Writer().InitRecord(record.data());
    uint8_t value[4] = {static_cast<uint8_t>(i), 0, 0, 0};
    cursor->Values().PutField(1, record.data(), value);
    cursor->Writer().AppendRecord(record.data());
  }
  EXPECT_EQ(cursor->Counts().RecordCount(), 5);
  EmptyTable(*cursor);
  EXPECT_EQ(cursor->Counts().RecordCount(), 0);
  EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), KORVAL_EOF);
  EXPECT_EQ(GetTextIndexParams(*cursor), DefaultTextIndexParams());
  cursor->CloseCursor(false);

  RenameTable(*cursor, "u");
  auto files = testing::TableFiles(w.Folder());
  EXPECT_EQ(files.count("t.dat"), 0u);
  EXPECT_EQ(files.count("u.dat") + files.count("u.idx") + files.count("u.blb"), 3u);
  auto renamed = w.Cursor("u");
  renamed->OpenCursor();
  EXPECT_EQ(renamed->Counts().RecordCount(), 0);
  renamed->CloseCursor(false);
  DeleteTable(*renamed);
  EXPECT_TRUE(testing::TableFiles(w.Folder()).empty());
}

// A temporary cursor's table left open by its creation keeps its files,
// as they were written, while the cursor holds it, takes records, and goes
// with the cursor.
TEST(TableLifecycle, ATemporaryTableLeftOpenLivesWithItsCursor) {
  TMaintenanceWorld w;
  // Its files go to the disk with their first bytes, where they are read
  // here (small ones stay in memory otherwise).
  w.World().Engine().FileRegistry().SpillBudget().SetLimit(0);
  {
    auto cursor = w.Cursor("q");
    cursor->Mode().Temporary = true;
    CreateTable(*cursor, SmallTable(), true, false);
    ASSERT_TRUE(cursor->IsOpen());
    auto files = testing::TableFiles(w.Folder());
    ASSERT_EQ(files.count("q.dat") + files.count("q.idx") + files.count("q.blb"), 3u);
    // The header as created: no record yet, nothing written since.
    EXPECT_EQ(static_cast<uint8_t>(files.at("q.dat")[29]), 1u);
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Writer().InitRecord(record.data());
    uint8_t value[4] = {7, 0, 0, 0};
    cursor->Values().PutField(1, record.data(), value);
    cursor->Writer().AppendRecord(record.data());
    EXPECT_EQ(cursor->Counts().RecordCount(), 1);
    // A second open of the table is refused: the cursor holds it alone.
    auto other = w.Cursor("q");
    other->Mode().Temporary = true;
    EXPECT_EQ(ErrorCodeOf([&] { other->OpenCursor(); }), KORVAL_OSEACCES);
    cursor->CloseCursor(true);
    EXPECT_TRUE(testing::TableFiles(w.Folder()).empty());
  }
}

// Positioned writes to each file of the process, by the file's name, while
// it lives.
class TWritesByName {
public:
  TWritesByName() {
    Counts().clear();
    OSCalls().PWrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
      std::error_code error;
      const std::filesystem::path path =
          std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
      if (!error) ++Counts()[path.filename().string()];
      return ::pwrite(fd, buffer, count, offset);
    };
  }
  static std::map<std::string, int>& Counts() {
    static std::map<std::string, int> counts;
    return counts;
  }

private:
  testing::TOSCallsOverride FCalls;
};

// A temporary table emptied again and again keeps the page its full-text
// parameters fill instead of writing it anew: its index file takes one
// write less, and its files end byte for byte as those of a twin table
// emptied the plain way, round after round, also when the parameters
// change, run on to a second page, or are the kept ones given back.
TEST(TableLifecycle, EmptyingAgainKeepsTheTextPageOfATemporaryTable) {
  std::vector<AnsiString> longWords;  // more than one page area
  for (int i = 0; i < 40; ++i)
    longWords.push_back(AnsiString(29, 'A') + static_cast<char>('A' + i % 26));
  TTextIndexParams other = DefaultTextIndexParams();
  other.StopWords = {"KARI", "KASHI"};
  TTextIndexParams twoPages = DefaultTextIndexParams();
  twoPages.StopWords = longWords;
  struct Case {
    const char* what;
    std::vector<TTextIndexParams> rounds;  // the parameters of each emptying
    bool keptAtLast;                       // a page is kept after the last
    int keptRounds;                        // emptyings that keep the page
    bool giveKept = false;                 // pass the kept parameters once kept
  };
  const TTextIndexParams defaults = DefaultTextIndexParams();
  const Case cases[] = {
      {"the same each time", {defaults, defaults, defaults}, true, 2},
      {"changed between", {defaults, other, other, defaults}, true, 1},
      {"over two pages", {twoPages, twoPages, defaults, twoPages}, false, 0},
      {"the kept ones given back", {defaults, defaults, defaults}, true, 2, true},
  };
  for (const Case& c : cases) {
    TMaintenanceWorld w;
    // The files go to the disk, where they are read here.
    w.World().Engine().FileRegistry().SpillBudget().SetLimit(0);
    auto kept = w.Cursor("kept");
    auto plain = w.Cursor("plain");
    for (auto* cursor : {kept.get(), plain.get()}) {
      cursor->Mode().Temporary = true;
      CreateTable(*cursor, SmallTable(), true, false);
    }
    TKeptTextPage page;
    int32_t code = 0;
    int keptRounds = 0;
    for (const TTextIndexParams& text : c.rounds) {
      // Enough records for index pages behind the parameters' page.
      for (auto* cursor : {kept.get(), plain.get()}) {
        std::vector<uint8_t> record(cursor->RecordSize());
        for (int32_t i = 0; i < 120; ++i) {
          cursor->Writer().InitRecord(record.data());
          const int32_t value = code + i;
          cursor->Values().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&value));
          const AnsiString name = "n" + std::to_string(value);
          cursor->Values().PutField(2, record.data(),
                                    reinterpret_cast<const uint8_t*>(name.c_str()));
          cursor->Writer().AppendRecord(record.data());
        }
      }
      code += 120;
      for (auto* cursor : {kept.get(), plain.get()})
        SharedTableOf(*cursor).Buffers().FlushBuffers();
      {
        TWritesByName writes;
        const bool giveKept = c.giveKept && !page.Image.empty();
        EmptyTableKeepingTextPage(*kept, giveKept ? page.Params : text, page);
        EmptyTable(*plain, &text);
        for (auto* cursor : {kept.get(), plain.get()})
          SharedTableOf(*cursor).Buffers().FlushBuffers();
        const int keptWrites = TWritesByName::Counts()["kept.idx"];
        const int plainWrites = TWritesByName::Counts()["plain.idx"];
        EXPECT_GT(plainWrites, 0) << c.what;
        if (keptWrites < plainWrites) ++keptRounds;
      }
      EXPECT_EQ(kept->Counts().RecordCount(), 0) << c.what;
      EXPECT_EQ(GetTextIndexParams(*kept), text) << c.what;
      auto files = testing::TableFiles(w.Folder());
      for (const char* extension : {".dat", ".idx", ".blb"}) {
        std::string keptFile = files.at(std::string("kept") + extension);
        std::string plainFile = files.at(std::string("plain") + extension);
        if (std::string(extension) == ".dat") {
          keptFile = WithoutClock(keptFile);
          plainFile = WithoutClock(plainFile);
        }
        EXPECT_EQ(keptFile, plainFile) << c.what << " " << extension;
      }
    }
    EXPECT_EQ(!page.Image.empty(), c.keptAtLast) << c.what;
    EXPECT_EQ(keptRounds, c.keptRounds) << c.what;
    kept->CloseCursor(true);
    plain->CloseCursor(true);
  }
}

TEST(TableLifecycle, HeaderOfAClosedTable) {
  TMaintenanceWorld w;
  TTableDefinition d = SmallTable();
  d.Encrypted = true;
  d.Password = "himitsu";
  w.Create("t", d);
  auto cursor = w.Cursor("t");
  AnsiString password;
  TDataHeader header = GetDataHeader(*cursor, password);
  EXPECT_EQ(header.Description, "test");
  EXPECT_EQ(header.IndexPageSize, 1024);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(password, "himitsu");
  // A session that does not know the password, and nobody to ask.
  w.World().Session().DeleteAllPasswords();
  EXPECT_EQ(ErrorCodeOf([&] { GetDataHeader(*cursor, password); }), KORVAL_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), KORVAL_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(testing::TableFiles(w.Folder()).count("t.dat"));
  w.World().Session().AddPassword("himitsu");
  GetDataHeader(*cursor, password);
  EXPECT_EQ(password, "himitsu");

  // A version byte this engine does not know, a signature of another engine.
  std::string file = w.Folder().ReadNative("t.dat");
  file[8] = 7;
  w.Folder().WriteNative("u.dat", file);
  EXPECT_EQ(ErrorCodeOf([&] { GetDataHeader(*w.Cursor("u"), password); }), KORVAL_BADSIGNATURE);
  file[8] = 6;
  file[9] ^= 1;
  w.Folder().WriteNative("u.dat", file);
  EXPECT_EQ(ErrorCodeOf([&] { GetDataHeader(*w.Cursor("u"), password); }), KORVAL_BADSIGNATURE);
}

TEST(TableLifecycle, OlderHeaderLayoutIsConverted) {
  std::string bytes(127, '\0');
  const auto put = [&](size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes[at++] = static_cast<char>(v);
  };
  put(0, {9, 0, 0, 0});                // update stamp
  put(4, {0, 2, 0, 0});                // block size 512
  put(8, {5});                         // version
  put(13, {11, 0, 0, 0});              // next ending record
  put(17, {10, 0, 0, 0});              // last record ID
  put(21, {48, 0, 3, 0, 1, 0});        // record length, fields, BLOB fields
  put(35, {3, 'o', 'l', 'd'});         // description
  put(103, {0x11, 0x04, 0x01, 0x00});  // language 0x411, sort 1
  put(107, {2, 0, 1, 0});              // user version 2.1
  put(112, {7, 0, 0, 0});              // last BLOB signature
  const TMD5Digest signature{};
  const TDataHeader h = ConvertOldDataHeader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
      signature);
  EXPECT_EQ(h.UpdateStamp, 9);
  EXPECT_EQ(h.BlobBlockSize, 512);
  EXPECT_EQ(h.VersionNum, 5);
  EXPECT_EQ(h.NextEndingRecord, 11);
  EXPECT_EQ(h.LastRecordID, 10);
  EXPECT_EQ(h.LastAutoIncID, 10);
  EXPECT_EQ(h.RecordLength, 48);
  EXPECT_EQ(h.FieldCount, 3);
  EXPECT_EQ(h.BlobFieldCount, 1);
  EXPECT_EQ(h.Description, "old");
  EXPECT_EQ(h.LocaleID, 0x10411);
  EXPECT_EQ(h.UserMajorVersion, 2);
  EXPECT_EQ(h.UserMinorVersion, 1);
  EXPECT_EQ(h.LastBlobSignature, 7);
  EXPECT_EQ(h.IndexPageSize, 4096);
  EXPECT_EQ(h.RecordCount, 0);
  EXPECT_DOUBLE_EQ(h.LastUpdated, 693594.0);
}

}  // namespace
}  // namespace korval
