// Record writes keep the full-text index equal to what the records say: a
// model of appends, changes and deletes with a fixed seed, on a real table
// with a text-indexed string field and a text-indexed memo.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/blobs/blob_buffer.h"
#include "engine/cursor/core/cursor_blobs.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/cursor_filters.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/fulltext/text_words.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/cursor/testing/filter_test_support.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/engine_context.h"
#include "engine/storage/testing/engine_context_scope.h"
#include "engine/storage/values/key_compare.h"
#include "platform/rtl/ascii.h"

namespace korval {
namespace {

using testing::MakeDefinition;
using testing::MakeField;
using testing::SetIndex;
using testing::TMaintenanceWorld;

constexpr uint16_t CODE = 1;
constexpr uint16_t NAME = 2;
constexpr uint16_t MEMO = 3;

// A key of index 31 with the record it points at.
using TTextKey = std::pair<std::vector<uint8_t>, int32_t>;

// The word of a key: bytes 3..63, up to a zero when it is shorter.
std::string KeyWord(const TTextKey& key) {
  const auto* word = reinterpret_cast<const char*>(key.first.data() + 3);
  return std::string(word, strnlen(word, 61));
}

// The keys one set has and the other lacks, readable.
std::string Difference(const std::set<TTextKey>& index, const std::set<TTextKey>& expected) {
  std::string out;
  const auto describe = [](const char* what, const TTextKey& key) {
    return std::string(what) + " field " + std::to_string(key.first[2]) + " " + KeyWord(key) +
           " id " + std::to_string(key.first[67]) + " record " + std::to_string(key.second) + "\n";
  };
  for (const TTextKey& key : index)
    if (!expected.contains(key)) out += describe("stray", key);
  for (const TTextKey& key : expected)
    if (!index.contains(key)) out += describe("missing", key);
  return out;
}

class TextIndexWrites : public ::testing::Test {
protected:
  TextIndexWrites() {
    TTableDefinition d =
        MakeDefinition({MakeField("code", DATATYPE_INTEGER), MakeField("name", DATATYPE_STRING, 40),
                        MakeField("memo", DATATYPE_BLOB, 0, SUBTYPE_MEMO)});
    SetIndex(d, 1, "ByCode", {CODE}, true);
    const uint16_t textFields[] = {NAME, MEMO};
    d.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(textFields);
    d.IndexPageSize = 1024;
    d.BlobBlockSize = 64;
    FWorld.Create("t", d);
    FCursor = FWorld.Cursor("t");
    FCursor->OpenCursor();
  }

  static void PutText(TDataCursor& cursor, uint8_t* record, const std::string& name,
                      const std::string& memo) {
    cursor.Values().PutField(NAME, record, reinterpret_cast<const uint8_t*>(name.c_str()));
    cursor.Blobs().OpenBlob(MEMO, record, TBlobOpenMode::ReadWrite, false);
    cursor.Blobs().TruncateBlob(MEMO, record, 0, false);
    if (!memo.empty())
      cursor.Blobs().PutBlob(MEMO, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                             static_cast<int32_t>(memo.size()), false);
  }

  void Append(int32_t code, const std::string& name, const std::string& memo) {
    std::vector<uint8_t> record(FCursor->RecordSize(), 0);
    FCursor->Writer().InitRecord(record.data());
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(code));
    FCursor->Values().PutField(CODE, record.data(), value);
    PutText(*FCursor, record.data(), name, memo);
    FCursor->Writer().AppendRecord(record.data());
    FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
    FModel[code] = {name, memo};
    FSlots[code] = GetRecordNo(record.data());
  }

  // Moves onto the record with `code`.
  void Find(int32_t code) { FCursor->Navigation().SetCurrentRecord(FSlots.at(code)); }

  void Modify(int32_t code, const std::string& name, const std::string& memo) {
    Find(code);
    std::vector<uint8_t> record(FCursor->RecordSize());
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data(), true), 0);
    PutText(*FCursor, record.data(), name, memo);
    FCursor->Writer().ModifyRecord(record.data());
    FCursor->Blobs().FreeBlob(MEMO, record.data(), false);
    FModel[code] = {name, memo};
  }

  void Delete(int32_t code) {
    Find(code);
    std::vector<uint8_t> record(FCursor->RecordSize());
    ASSERT_EQ(FCursor->Navigation().GetCurrentRecord(record.data()), 0);
    FCursor->Writer().DeleteRecord(record.data());
    FModel.erase(code);
    FSlots.erase(code);
  }

  // Every key of index 31 as the tree holds it.
  std::set<TTextKey> IndexKeys() {
    TCursorPages pages(*FCursor->DataTable(), FCursor.get(), CursorErrorNames(*FCursor));
    pages.SelectIndexPos(FULLTEXT_INDEX_POS);
    TIndexTree tree(pages, FCursor->DataTable()->IndexPageSize());
    std::set<TTextKey> keys;
    TLeafWalk walk;
    if (!tree.Descend(walk, [&](const TPage& page, int32_t& pos, int64_t& count) {
          tree.PageFirstKey(page, pos, count);
          return true;
        }))
      return keys;
    do {
      keys.insert({{walk.Key(), walk.Key() + FULLTEXT_KEY_SIZE}, walk.RecordNumber()});
    } while (tree.StepNextKey(walk));
    return keys;
  }

  // The keys the records call for, from the model: every distinct word of
  // the name and of the memo that is not a stop word, upper-cased.
  std::set<TTextKey> ExpectedKeys() {
    std::set<TTextKey> keys;
    FCursor->Indexes().SetIndexPos(1);
    FCursor->Navigation().SetToBegin();
    std::vector<uint8_t> record(FCursor->RecordSize());
    const TTextSplitter splitter(DefaultTextIndexParams(), 0, nullptr, "t");
    while (FCursor->Navigation().GetNextRecord(record.data()) == 0) {
      const auto code = static_cast<int32_t>(
          DecodeFixed32(record.data() + FCursor->DataTable()->Fields()[0].Offset + 1));
      const auto& [name, memo] = FModel.at(code);
      for (const auto& [field, text] : {std::pair{NAME, name}, std::pair{MEMO, memo}}) {
        TTextWordList words;
        splitter.Split("x", text, words, {});
        for (const auto& entry : words.Entries()) {
          if (splitter.IsStopWord(entry.Word)) continue;
          std::string upper = entry.Word;
          LocaleUpperCase(0, upper);
          std::vector<uint8_t> key(MAX_KEY_BUFFER_SIZE);
          BuildFullTextKey(field, upper, GetRecordID(record.data()), 0, key);
          key.resize(FULLTEXT_KEY_SIZE);
          keys.insert({key, GetRecordNo(record.data())});
        }
      }
    }
    return keys;
  }

  // For each search text: the records whose name TEXTSEARCH accepts, and
  // those the index search gives.
  void ExpectSearchesAgree() {
    const TTextSplitter splitter(DefaultTextIndexParams(), 0, nullptr, "t");
    TCursorPages pages(*FCursor->DataTable(), FCursor.get(), CursorErrorNames(*FCursor));
    pages.SelectIndexPos(FULLTEXT_INDEX_POS);
    TIndexTree tree(pages, FCursor->DataTable()->IndexPageSize());
    TTextIndex index(tree, splitter, FCursor->DataTable()->GetIndexDefinition(FULLTEXT_INDEX_POS),
                     FCursor->DataTable()->Fields());
    for (const char* search : {"apple", "APPLE pear", "ap*", "fig", "the", "e-mail", "zzz",
                               "gr* yuzu", "", "dont", "p*"}) {
      std::vector<int32_t> scanned;
      for (const auto& [code, texts] : FModel)
        if (splitter.TextSearch("name", search, texts.first)) scanned.push_back(FSlots.at(code));
      std::sort(scanned.begin(), scanned.end());
      const auto found = index.SearchRecords(NAME, "name", search);
      std::vector<int32_t> all;
      for (const auto& [code, slot] : FSlots) all.push_back(slot);
      std::sort(all.begin(), all.end());
      EXPECT_EQ(found ? *found : all, scanned) << search;
    }
  }

  // Closes the cursor, runs `maintain` on a fresh one, and opens again.
  template <class TMaintain>
  auto Maintain(TMaintain maintain) {
    FCursor->CloseCursor(false);
    FCursor.reset();
    auto cursor = FWorld.Cursor("t");
    const auto result = maintain(*cursor);
    cursor.reset();
    FCursor = FWorld.Cursor("t");
    FCursor->OpenCursor();
    return result;
  }

  TMaintenanceWorld FWorld;
  std::unique_ptr<TDataCursor> FCursor;
  std::map<int32_t, std::pair<std::string, std::string>> FModel;
  std::map<int32_t, int32_t> FSlots;  // code → record number
};

TEST_F(TextIndexWrites, ChangingAMemoTouchesOnlyTheWordsThatDiffer) {
  Append(1, "The Quick, quick fox", "red green");
  EXPECT_EQ(IndexKeys(), ExpectedKeys());
  EXPECT_EQ(IndexKeys().size(), 4u);  // QUICK, FOX, RED, GREEN
  Modify(1, "The Quick, quick fox", "green blue");
  EXPECT_EQ(IndexKeys(), ExpectedKeys());
  Delete(1);
  EXPECT_TRUE(IndexKeys().empty());
}

TEST_F(TextIndexWrites, WritesKeepTheIndexEqualToTheRecords) {
  const std::vector<std::string> vocabulary = {
      "the", "Apple", "apple", "pear",  "FIG", "is", "e-mail", "don't", "plum", "kiwi",
      "a",   "lime",  "date",  "melon", "Fig", "of", "grape",  "peach", "yuzu", ""};
  std::mt19937 random(20261212);
  const auto text = [&](size_t words) {
    std::string t;
    for (size_t i = 0; i < words; ++i) {
      if (!t.empty()) t += random() % 3 == 0 ? ", " : " ";
      t += vocabulary[random() % vocabulary.size()];
    }
    return t;
  };
  int32_t next = 1;
  for (int step = 0; step < 400; ++step) {
    const uint32_t op = random() % 10;
    if (op < 4 || FModel.size() < 3) {
      Append(next++, text(random() % 5), text(random() % 12));
    } else {
      auto it = FModel.begin();
      std::advance(it, static_cast<ptrdiff_t>(random() % FModel.size()));
      if (op < 8) {
        const std::string name = random() % 2 ? text(random() % 5) : it->second.first;
        Modify(it->first, name, random() % 2 ? text(random() % 12) : it->second.second);
      } else {
        Delete(it->first);
      }
    }
    if (step % 25 == 24) {
      ASSERT_EQ(Difference(IndexKeys(), ExpectedKeys()), "") << "step " << step;
    }
  }
  // Searches answered from the index agree with TEXTSEARCH on every value
  // (prefixes of stop words aside: the index holds no stop word).
  ExpectSearchesAgree();
  // The same after the table is opened again.
  FCursor->CloseCursor(false);
  FCursor.reset();
  FWorld.Reopen();
  FCursor = FWorld.Cursor("t");
  FCursor->OpenCursor();
  EXPECT_EQ(Difference(IndexKeys(), ExpectedKeys()), "");
}

// Words of 60, 61 and more bytes, and a double-byte character whose trail
// byte is a space character, keyed as the tables already written hold them:
// the word's first 61 bytes fill bytes 3..63 (no zero after them), and the
// text is split byte by byte. Changes and deletes find those keys.
TEST_F(TextIndexWrites, LongWordsAndSplitCharactersKeyAsStoredTablesDo) {
  const std::string w60(60, 'a'), w61(61, 'b'), w62(62, 'c'), w75 = std::string(61, 'd') + "zzzz";
  // 会計表 明細: 表 is 95 5C, whose trail byte "\" ends the word after 95.
  const std::string kaikeihyou = "\x89\xEF\x8C\x76\x95\x5C", meisai = "\x96\xBE\x8D\xD7";
  // 60 bytes then ア (83 41): the 61st byte is ア's lead byte.
  const std::string cutA = std::string(60, 'e') + "\x83\x41";
  // The long words go in the memo; the name holds 40 bytes.
  Append(1, "short", w60 + " " + w61 + " " + w62);
  Append(2, kaikeihyou + " " + meisai, w75 + " " + cutA);
  Append(3, "other", w61);

  const auto upper = [](std::string word) {
    for (char& c : word) c = rtl::AsciiUpper(c);
    return word;
  };
  // Field and word of every key, read from the key bytes.
  const auto keyed = [&] {
    std::multiset<std::pair<int, std::string>> words;
    for (const TTextKey& key : IndexKeys()) words.insert({key.first[2], KeyWord(key)});
    return words;
  };
  EXPECT_EQ(keyed(), (std::multiset<std::pair<int, std::string>>{
                         {NAME, "SHORT"},
                         {MEMO, upper(w60)},
                         {MEMO, upper(w61)},
                         {MEMO, upper(w62.substr(0, 61))},
                         {NAME, "\x89\xEF\x8C\x76\x95"},
                         {NAME, meisai},
                         {MEMO, upper(w75.substr(0, 61))},
                         {MEMO, upper(cutA.substr(0, 61))},
                         {NAME, "OTHER"},
                         {MEMO, upper(w61)},
                     }));
  EXPECT_EQ(Difference(IndexKeys(), ExpectedKeys()), "");

  // Searches find the long words by their first 61 bytes, from the index
  // and on the records alike.
  TCursorFilters filters(*FCursor);
  const std::vector<std::pair<std::string, std::set<int32_t>>> searches = {
      {"TEXTSEARCH('" + w61 + "' IN memo)", {FSlots[1], FSlots[3]}},
      {"TEXTSEARCH('" + w62 + "' IN memo)", {FSlots[1]}},
      {"TEXTSEARCH('" + std::string(61, 'c') + "' IN memo)", {FSlots[1]}},
      {"TEXTSEARCH('" + std::string(80, 'd') + "' IN memo)", {FSlots[2]}},
      {"TEXTSEARCH('" + w60 + "' IN memo)", {FSlots[1]}},
      {"TEXTSEARCH('" + kaikeihyou + "' IN name)", {FSlots[2]}},
      {"TEXTSEARCH('" + cutA + "' IN memo)", {FSlots[2]}},
  };
  for (const auto& [text, expected] : searches) {
    EXPECT_EQ(testing::PlainFilterRecords(*FCursor, filters, text), expected) << text;
    testing::CheckFilterModes(filters, text, expected);
  }

  // Each record changes and goes.
  Modify(1, "short", w61 + " other");
  Modify(2, "short " + meisai, w62);
  EXPECT_EQ(Difference(IndexKeys(), ExpectedKeys()), "");
  EXPECT_TRUE(Maintain([](TDataCursor& c) { return VerifyTable(c); }));
  Delete(1);
  Delete(2);
  Delete(3);
  EXPECT_TRUE(IndexKeys().empty());
}

// Full-width letters (CP932 0x82 0x60-0x79 and 0x82 0x81-0x9A) as ASCII;
// a failure while `clientData` points at true.
bool FoldFullWidth(void* clientData, const AnsiString&, const AnsiString&, AnsiString& text) {
  if (*static_cast<bool*>(clientData)) throw std::runtime_error("filter failed");
  AnsiString folded;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (rtl::IsLeadByte(b) && i + 1 < text.size()) {
      const auto t = static_cast<uint8_t>(text[++i]);
      if (b == 0x82 && t >= 0x60 && t <= 0x79)
        folded += static_cast<char>('A' + (t - 0x60));
      else if (b == 0x82 && t >= 0x81 && t <= 0x9A)
        folded += static_cast<char>('a' + (t - 0x81));
      else
        folded += {static_cast<char>(b), static_cast<char>(t)};
    } else {
      folded += static_cast<char>(b);
    }
  }
  text = folded;
  return true;
}
bool DropSecret(void*, const AnsiString&, const AnsiString&, const AnsiString& word,
                bool& include) {
  include = CompareLocaleStr(0, word, "secret", 0, true) != 0;
  return true;
}

// The words of the keys of index 31, upper case.
std::set<std::string> KeyWords(const std::set<TTextKey>& keys) {
  std::set<std::string> words;
  for (const TTextKey& key : keys) words.insert(KeyWord(key));
  return words;
}

TEST_F(TextIndexWrites, EngineHooksSplitWritesRebuildsAndSearchesAlike) {
  TEngineHooks& hooks = FWorld.World().Engine().Hooks();
  TEngineContext context = ActiveEngineContext();
  context.Hooks = &hooks;
  const testing::TEngineContextScope scope(context);
  bool fail = false;
  hooks.SetTextIndexFilterCallback(&fail, &FoldFullWidth);
  hooks.SetTextIndexTokenFilterCallback(nullptr, &DropSecret);
  const std::string fullWidthApple = "\x82\x60\x82\x6f\x82\x6f\x82\x6b\x82\x64";  // ＡＰＰＬＥ
  Append(1, fullWidthApple + " pie", "secret plum");
  Append(2, "apple secret", "\x82\x90\x82\x8c\x82\x95\x82\x8d");  // ｐｌｕｍ
  Append(3, "pear", "fig");
  Modify(3, "pear " + fullWidthApple, "fig");
  const std::set<TTextKey> written = IndexKeys();
  EXPECT_EQ(KeyWords(written), (std::set<std::string>{"APPLE", "FIG", "PEAR", "PIE", "PLUM"}));

  // Verification and a rebuild split as the writes did.
  EXPECT_TRUE(Maintain([](TDataCursor& c) { return VerifyTable(c); }));
  EXPECT_TRUE(Maintain([](TDataCursor& c) { return RepairTable(c, {.ForceIndexRebuild = true}); }));
  EXPECT_EQ(IndexKeys(), written);

  // The index and a test of every record answer TEXTSEARCH alike.
  TCursorFilters filters(*FCursor);
  const std::vector<std::pair<std::string, std::set<int32_t>>> searches = {
      {"TEXTSEARCH('apple' IN name)", {FSlots[1], FSlots[2], FSlots[3]}},
      {"TEXTSEARCH('" + fullWidthApple + "' IN name)", {FSlots[1], FSlots[2], FSlots[3]}},
      {"TEXTSEARCH('plum' IN memo)", {FSlots[1], FSlots[2]}},
      {"TEXTSEARCH('pear apple' IN name)", {FSlots[3]}},
      // The dropped word is dropped from the search too.
      {"TEXTSEARCH('secret pie' IN name)", {FSlots[1]}},
  };
  for (const auto& [text, expected] : searches) {
    EXPECT_EQ(testing::PlainFilterRecords(*FCursor, filters, text), expected) << text;
    testing::CheckFilterModes(filters, text, expected);
  }

  // A failing filter hook never stops a write: the text is indexed and
  // searched as it came, and goes again as it came.
  const std::string fullWidthKiwi = "\x82\x8b\x82\x89\x82\x97\x82\x89";  // ｋｉｗｉ
  fail = true;
  Append(4, fullWidthKiwi, "lime");
  const std::set<std::string> words = KeyWords(IndexKeys());
  EXPECT_TRUE(words.contains(fullWidthKiwi));
  EXPECT_FALSE(words.contains("KIWI"));
  EXPECT_EQ(
      testing::PlainFilterRecords(*FCursor, filters, "TEXTSEARCH('" + fullWidthKiwi + "' IN name)"),
      std::set<int32_t>{FSlots[4]});
  Delete(4);
  fail = false;
  EXPECT_EQ(IndexKeys(), written);
  EXPECT_TRUE(Maintain([](TDataCursor& c) { return VerifyTable(c); }));

  // Without hooks the split is the plain one again, a rebuild included.
  hooks.SetTextIndexFilterCallback(nullptr, nullptr);
  hooks.SetTextIndexTokenFilterCallback(nullptr, nullptr);
  EXPECT_TRUE(Maintain([](TDataCursor& c) { return RepairTable(c, {.ForceIndexRebuild = true}); }));
  EXPECT_EQ(Difference(IndexKeys(), ExpectedKeys()), "");
  EXPECT_TRUE(KeyWords(IndexKeys()).contains("SECRET"));
}

}  // namespace
}  // namespace korval
