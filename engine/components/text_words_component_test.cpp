// Full-text word splitting through the engine component: UTF-8 words, the
// engine's default parameters, and the two text-index filter events.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/components/testing/component_test_support.h"
#include "platform/rtl/exceptions.h"

namespace korval {
namespace {

class EngineTextWords : public testing::TComponentTest {
protected:
  void TearDown() override {
    TKORVALEngine engine;
    engine.SetOnTextIndexFilter(nullptr);
    engine.SetOnTextIndexTokenFilter(nullptr);
    testing::TComponentTest::TearDown();
  }

  // Word -> value of a list built with the default sets.
  std::map<std::string, uint32_t> Words(const std::string& text, bool occurrences = true) {
    std::vector<std::string> stopWords;
    std::string spaces, includes;
    TKORVALEngine::GetDefaultTextIndexParams(stopWords, spaces, includes);
    TKORVALStringList list;
    TKORVALEngine::BuildWordList("denpyou2", "Tekiyou", text, list, spaces, includes, occurrences,
                                 false);
    std::map<std::string, uint32_t> words;
    for (size_t i = 0; i < list.Count(); ++i) words[list.Strings(i)] = list.Values(i);
    return words;
  }
};

TEST_F(EngineTextWords, DefaultsSplitJapaneseTextIntoUtf8Words) {
  std::vector<std::string> stopWords;
  std::string spaces, includes;
  TKORVALEngine::GetDefaultTextIndexParams(stopWords, spaces, includes);
  EXPECT_EQ(stopWords.size(), 22u);
  EXPECT_NE(spaces.find(' '), std::string::npos);
  EXPECT_EQ(includes.find(' '), std::string::npos);
  for (char c : {'a', 'Z', '0', '_'}) EXPECT_NE(includes.find(c), std::string::npos) << c;

  using W = std::map<std::string, uint32_t>;
  EXPECT_EQ(Words("会費 入金 会費,明細"), (W{{"会費", 2}, {"入金", 1}, {"明細", 1}}));
  // Split byte by byte, as the keys of stored tables were: the trail byte of
  // 表 (95 5C) is "\" and ends the word after its lead byte, which comes
  // back as the code point that stands for a lone lead byte.
  EXPECT_EQ(Words("表示"), (W{{"\uF795", 1}, {"示", 1}}));
  // Offsets of the first occurrence, in CP932 bytes.
  EXPECT_EQ(Words("会費 入金 会費", false), (W{{"会費", 0}, {"入金", 5}}));

  TKORVALStringList list;
  TKORVALEngine::BuildWordList("t", "f", "apple apricot banana", list, spaces, includes, false,
                               false);
  size_t index = 0;
  ASSERT_TRUE(list.FindPartial("apz", index, 2));
  EXPECT_EQ(list.Strings(index), "apple");
  EXPECT_TRUE(list.Find("banana", index));
}

TEST_F(EngineTextWords, FilterEventsChangeTheTextAndDropWords) {
  TKORVALEngine engine;
  std::vector<std::string> seen;
  engine.SetOnTextIndexFilter(
      [&](const std::string& table, const std::string& field, std::string& text) {
        seen.push_back(table + "." + field + ":" + text);
        if (text == "絵文字")
          text = "😀";  // CP932 cannot hold it: the hook fails
        else
          text += " 追加";
      });
  engine.SetOnTextIndexTokenFilter(
      [&](const std::string&, const std::string&, const std::string& word, bool& include) {
        if (word == "会費") include = false;
      });
  using W = std::map<std::string, uint32_t>;
  // A word list takes the token filter; the text filter is the index's.
  EXPECT_EQ(Words("会費 入金"), (W{{"入金", 1}}));

  // Splitters without hooks of their own take the engine's.
  TTextSplitter splitter(DefaultTextIndexParams(), 0, nullptr, ToEngineText("denpyou2"));
  const auto fieldWords = [&](const std::string& text) {
    TTextWordList list;
    splitter.FieldWords(ToEngineText("Tekiyou"), ToEngineText(text), list, true);
    W words;
    for (const TTextWordList::TEntry& e : list.Entries()) words[FromEngineText(e.Word)] = e.Value;
    return words;
  };
  EXPECT_EQ(fieldWords("会費 入金"), (W{{"入金", 1}, {"追加", 1}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"denpyou2.Tekiyou:会費 入金"}));
  // A failing hook is passed over: the text is split as it came.
  EXPECT_EQ(fieldWords("絵文字"), (W{{"絵文字", 1}}));

  engine.SetOnTextIndexFilter(nullptr);
  engine.SetOnTextIndexTokenFilter(nullptr);
  EXPECT_EQ(Words("会費 入金"), (W{{"会費", 1}, {"入金", 1}}));
  EXPECT_EQ(fieldWords("会費 入金"), (W{{"会費", 1}, {"入金", 1}}));
}

}  // namespace
}  // namespace korval
