#include "engine/cursor/fulltext/text_words.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korval {
namespace {

std::vector<AnsiString> Words(const TTextWordList& list) {
  std::vector<AnsiString> words;
  for (const auto& entry : list.Entries()) words.push_back(entry.Word);
  return words;
}

TTextSplitter Defaults(const TEngineHooks* hooks = nullptr) {
  return TTextSplitter(DefaultTextIndexParams(), 0, hooks, "T");
}

struct TSplitCase {
  const char* Text;
  std::vector<AnsiString> Words;  // in list order (case-insensitive sort)
};

TEST(TextWords, SplitsTextAsTheIndexKeysIt) {
  const TSplitCase cases[] = {
      {"The Quick, quick fox", {"fox", "Quick", "The"}},  // QUICK once, first spelling kept
      {"e-mail", {"e", "mail"}},
      {"don't", {"dont"}},
      {"  lead\ttrail  ", {"lead", "trail"}},
      {"", {}},
      {"a*b", {"a", "b"}},  // "*" separates unless partial words are asked for
      // Byte by byte, as stored keys were made: 表 is 95 5C, and its trail
      // byte "\" is a space character that ends the word after the lead.
      {"\x89\xEF\x8C\x76\x95\x5C \x83\x41", {"\x83\x41", "\x89\xEF\x8C\x76\x95"}},
      {"\x95\x5C\x8E\xA6", {"\x8E\xA6", "\x95"}},  // 表示: 表's lead, then 示
      // A trail byte that is neither space nor word character is dropped:
      // ソ is 83 5C, ー is 81 5B ("[" is dropped without ending the word).
      {"\x81\x5B\x81\x5B", {"\x81\x81"}},
  };
  const TTextSplitter splitter = Defaults();
  for (const TSplitCase& c : cases) {
    TTextWordList list;
    splitter.Split("F", c.Text, list, {});
    EXPECT_EQ(Words(list), c.Words) << c.Text;
  }
}

// The default word characters at the edges of each run: letters, digits,
// "_" and the bytes of double-byte characters (128 to 254), nothing else.
TEST(TextWords, DefaultWordCharactersStopAtEachRunsEdges) {
  const struct {
    uint8_t Byte;
    bool Word;
  } cases[] = {
      {'A', true},  {'Z', true},  {'a', true},  {'z', true},   {'0', true},   {'9', true},
      {'_', true},  {0x80, true}, {0x81, true}, {0xFE, true},  {'@', false},  {'[', false},
      {'`', false}, {'{', false}, {'/', false}, {':', false},  {'-', false},  {0x7F, false},
      {0xFF, false}, {0, false},  {' ', false}, {'$', false},  {'!', false},
  };
  const TTextIndexParams params = DefaultTextIndexParams();
  for (const auto& c : cases)
    EXPECT_EQ(params.IncludeChars.Contains(c.Byte), c.Word) << int{c.Byte};
}

TEST(TextWords, KeepsFirstOffsetsOrCountsOccurrences) {
  const TTextSplitter splitter = Defaults();
  TTextWordList list;
  splitter.Split("F", "quick quick Quick fox", list, {});
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Entries()[1].Word, "quick");
  EXPECT_EQ(list.Entries()[1].Value, 0u);
  EXPECT_EQ(list.Entries()[0].Value, 18u);  // fox
  splitter.Split("F", "quick quick Quick fox", list, {true, false});
  EXPECT_EQ(list.Entries()[1].Value, 3u);

  // The count stops at 65535.
  AnsiString many;
  for (int i = 0; i < 70000; ++i) many += "x ";
  splitter.Split("F", many, list, {true, false});
  EXPECT_EQ(list.Entries()[0].Value, MAX_TEXT_WORD_COUNT);
}

TEST(TextWords, LongWordsKeepTheirFirst61Bytes) {
  const TTextSplitter splitter = Defaults();
  TTextWordList list;
  splitter.Split("F", AnsiString(70, 'q') + " z", list, {});
  EXPECT_EQ(Words(list), (std::vector<AnsiString>{AnsiString(61, 'q'), "z"}));

  // 60 single bytes, then ア (83 41): the 61st byte is the lead byte, and
  // the rest of the word is dropped, as the stored keys hold it.
  splitter.Split("F", AnsiString(60, 'q') + "\x83\x41q", list, {});
  EXPECT_EQ(Words(list), std::vector<AnsiString>{AnsiString(60, 'q') + "\x83"});

  EXPECT_TRUE(splitter.TextSearch("F", AnsiString(61, 'q'), AnsiString(70, 'q')));
  EXPECT_TRUE(splitter.TextSearch("F", AnsiString(75, 'q'), AnsiString(70, 'q')));
  EXPECT_FALSE(splitter.TextSearch("F", AnsiString(60, 'q'), AnsiString(70, 'q')));
}

struct TSearchCase {
  const char* Search;
  const char* Value;
  bool Found;
  uint32_t Occurs;
};

TEST(TextWords, SearchesAndCountsLikeTheTextFunctions) {
  const TSearchCase cases[] = {
      {"quick fox", "The Quick, quick fox", true, 3},
      {"quick dog", "The Quick, quick fox", false, 2},
      {"qu*", "The Quick, quick fox", true, 2},
      {"the quick", "The Quick, quick fox", true, 2},  // a stop word is skipped
      {"the", "The Quick, quick fox", false, 0},       // stop words only find nothing
      {"The a OF", "The Quick, quick fox", false, 0},
      {"th*", "The Quick, quick fox", true, 1},  // a prefix is no stop word
      {"", "anything", true, 0},
      {"quick", "quick quick Quick", true, 3},
      {"qu*", "quick queen", true, 2},
      {"*", "one two two", true, 3},
      {"x*", "quick", false, 0},
      {"\x83\x41*", "\x83\x41\x83\x43 \x83\x41", true, 2},  // ア* over アイ and ア
      // A search for "B" does not find the trail byte of ィ (83 42).
      {"b", "\x83\x42", false, 0},
  };
  const TTextSplitter splitter = Defaults();
  for (const TSearchCase& c : cases) {
    EXPECT_EQ(splitter.TextSearch("F", c.Search, c.Value), c.Found) << c.Search << " / " << c.Value;
    EXPECT_EQ(splitter.TextOccurs("F", c.Search, c.Value), c.Occurs)
        << c.Search << " / " << c.Value;
  }
}

bool AppendExtra(void*, const AnsiString& table, const AnsiString& field, AnsiString& text) {
  EXPECT_EQ(table, "T");
  text += " extra";
  if (field == "Boom") throw std::runtime_error("hook");
  return true;
}
bool DropDrop(void*, const AnsiString&, const AnsiString& field, const AnsiString& word,
              bool& include) {
  include = word != "drop";
  if (field == "Boom") throw std::runtime_error("hook");
  return true;
}

TEST(TextWords, HooksFilterTextAndWordsAndFailingHooksAreLeftOut) {
  TEngineHooks hooks;
  hooks.SetTextIndexFilterCallback(nullptr, &AppendExtra);
  hooks.SetTextIndexTokenFilterCallback(nullptr, &DropDrop);
  const TTextSplitter splitter = Defaults(&hooks);
  TTextWordList list;
  splitter.FieldWords("F", "keep drop", list);
  EXPECT_EQ(Words(list), (std::vector<AnsiString>{"extra", "keep"}));
  // Hooks that raise are passed over: the text unfiltered (not what the
  // hook made of it before it raised), every word kept, in writes and
  // searches alike.
  splitter.FieldWords("Boom", "keep drop", list);
  EXPECT_EQ(Words(list), (std::vector<AnsiString>{"drop", "keep"}));
  EXPECT_TRUE(splitter.TextSearch("Boom", "drop", "keep drop"));
  EXPECT_FALSE(splitter.TextSearch("Boom", "extra", "keep"));
  // Value and search text both go through the filter.
  EXPECT_TRUE(splitter.TextSearch("F", "extra", "keep"));
  EXPECT_EQ(splitter.TextOccurs("F", "extra", "keep extra"), 2u);
  // A dropped word is dropped from the search text too: nothing to find.
  EXPECT_TRUE(splitter.TextSearch("F", "drop", "keep"));
  EXPECT_FALSE(splitter.TextSearch("F", "drop gone", "keep"));

  // Clearing the hooks gives the plain split back.
  hooks.SetTextIndexFilterCallback(nullptr, nullptr);
  hooks.SetTextIndexTokenFilterCallback(nullptr, nullptr);
  splitter.FieldWords("F", "keep drop", list);
  EXPECT_EQ(Words(list), (std::vector<AnsiString>{"drop", "keep"}));
}

}  // namespace
}  // namespace korval
