#pragma once
// Splitting text into the words of a full-text index, and the word lists
// that TEXTSEARCH and TEXTOCCURS compare.
//
// A byte of the include set (or "*" when partial words are asked for) is
// part of a word, a byte of the space set ends the word, any other byte is
// dropped without ending it ("don't" gives DONT). The text is read byte by
// byte, trail bytes of double-byte characters included: the trail byte 0x5C
// of 表 is "\", a space character, and ends the word there. The keys of
// tables already written were made this way, and a change or a delete must
// find them. A word keeps its first MAX_TEXT_WORD_LENGTH bytes, even when
// that cuts a double-byte character; the rest of it is dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/values/locale_string_list.h"

namespace korval {

using rtl::AnsiString;

// The longest word a list holds; a word key holds it whole (a word this
// long fills the key's word bytes, without a zero after it).
constexpr size_t MAX_TEXT_WORD_LENGTH = 61;
// Counts of TEXTOCCURS stop here.
constexpr uint32_t MAX_TEXT_WORD_COUNT = 65535;

// Words sorted without regard to case under a locale, each with a value:
// the offset of its first occurrence in the text, or (counting) how often it
// occurs, at most MAX_TEXT_WORD_COUNT.
class TTextWordList {
public:
  struct TEntry {
    AnsiString Word;
    uint32_t Value = 0;
  };

  explicit TTextWordList(int32_t localeID = 0) : FLocaleID(localeID) {}

  void Clear() noexcept { FEntries.clear(); }
  size_t Count() const noexcept { return FEntries.size(); }
  const std::vector<TEntry>& Entries() const noexcept { return FEntries; }

  // The position of `word`, or where it would go.
  bool Find(std::string_view word, size_t& index) const;
  // From `index` on: the first entry whose first prefix.size() bytes equal
  // `prefix`; `index` returns it.
  bool FindPartial(std::string_view prefix, size_t& index) const;
  // Adds the word with `value` (first occurrence kept) or counts it once more.
  void AddOffset(std::string_view word, uint32_t offset);
  void AddOccurrence(std::string_view word);
  void Delete(size_t index) { FEntries.erase(FEntries.begin() + static_cast<ptrdiff_t>(index)); }

private:
  int32_t FLocaleID;
  std::vector<TEntry> FEntries;
};

struct TWordSplitting {
  bool Occurrences = false;   // count words instead of keeping first offsets
  bool PartialWords = false;  // "*" is part of a word
};

// The list of the words of `text` (cleared first), each through the token
// filter hook of `hooks` (none when null).
void BuildWordList(const TEngineHooks* hooks, const AnsiString& tableName,
                   const AnsiString& fieldName, std::string_view text, TTextWordList& list,
                   const TCharSet& spaceChars, const TCharSet& includeChars,
                   TWordSplitting splitting);

// A table's text parameters ready for use: splitting, stop words, and the
// two text functions. Every split goes through the text-index hooks: those
// given, or (null) the running engine's as they are at the time of the
// split, so record writes, rebuilds, verification and TEXTSEARCH always
// split alike, whenever the hooks change.
class TTextSplitter {
public:
  TTextSplitter(const TTextIndexParams& params, int32_t localeID, const TEngineHooks* hooks,
                AnsiString tableName);

  int32_t LocaleID() const noexcept { return FLocaleID; }
  const AnsiString& TableName() const noexcept { return FTableName; }
  // The words of a field value as the index keys them: the text through the
  // filter hook, split without partial words.
  void FieldWords(const AnsiString& fieldName, std::string_view text, TTextWordList& list,
                  bool occurrences = false) const;
  // The words of a search text: through the filter hook too, so that a
  // search for a word finds the values the filter turned into it, then
  // split with partial words ("*" kept).
  void SearchWords(const AnsiString& fieldName, std::string_view text, TTextWordList& list) const;
  void Split(const AnsiString& fieldName, std::string_view text, TTextWordList& list,
             TWordSplitting splitting) const;
  bool IsStopWord(std::string_view word) const;
  // Whether some stop word begins with `prefix`, without regard to case.
  bool IsStopWordPrefix(std::string_view prefix) const;

  // Every search word is a word of the value: a word ending in "*" matches
  // a value word it begins; a stop word is skipped. True without words.
  bool TextSearch(const AnsiString& fieldName, std::string_view searchText,
                  std::string_view valueText) const;
  // The occurrences in the value of every search word, added up.
  uint32_t TextOccurs(const AnsiString& fieldName, std::string_view searchText,
                      std::string_view valueText) const;

private:
  TTextIndexParams FParams;
  int32_t FLocaleID;
  const TEngineHooks* Hooks() const noexcept;
  void FilteredSplit(const AnsiString& fieldName, std::string_view text, TTextWordList& list,
                     TWordSplitting splitting) const;

  const TEngineHooks* FHooks;
  AnsiString FTableName;
  TLocaleStringList FStopWords;
};

}  // namespace korval
