/*
 * Cuts text into words, keeps them in a list sorted without regard to case, and answers whether
 * and how often the words of a search occur in a value. Text passes the text filter hook, if there
 * is one, in FilteredSplit; BuildWordList then cuts it and hands the words the token hook admits
 * to the list. TextSearch and TextOccurs build one list for the search and one for the value this
 * way, then look the search entries up in the value list. The lookups are binary searches, so
 * entries must stay in the order of the list's own locale.
 */
#include "engine/cursor/fulltext/text_words.h"

#include <algorithm>

#include "engine/storage/values/key_compare.h"

namespace korval {

// ---------------------------------------------------------------------------
// TTextWordList

bool TTextWordList::Find(std::string_view word, size_t& index) const {
  const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), word,
                                   [this](const TEntry& entry, std::string_view w) {
                                     return CompareLocaleStr(FLocaleID, entry.Word, w, 0, true) < 0;
                                   });
  // Set on a miss too: AddOffset and AddOccurrence insert at this position, which keeps the list
  // sorted.
  index = static_cast<size_t>(it - FEntries.begin());
  return it != FEntries.end() && CompareLocaleStr(FLocaleID, it->Word, word, 0, true) == 0;
}

bool TTextWordList::FindPartial(std::string_view prefix, size_t& index) const {
  // A caller stepping past the last match may pass Count(); the search range is then empty and the
  // result false.
  const size_t from = std::min(index, FEntries.size());
  // An empty prefix would pass length 0 below, which is what Find passes to compare whole words.
  // It is answered here instead: any entry left matches.
  if (prefix.empty()) {
    index = from;
    return from < FEntries.size();
  }
  const auto compare = [&](const TEntry& entry) {
    return CompareLocaleStr(FLocaleID, entry.Word, prefix, prefix.size(), true);
  };
  // Entries sharing a prefix stand together, so the first one not below it decides. With fox,
  // Quick, The and prefix "qu", a start at 0 gives index 1 and true; a start at 2 meets The and
  // gives false.
  const auto it =
      std::partition_point(FEntries.begin() + static_cast<ptrdiff_t>(from), FEntries.end(),
                           [&](const TEntry& entry) { return compare(entry) < 0; });
  index = static_cast<size_t>(it - FEntries.begin());
  return it != FEntries.end() && compare(*it) == 0;
}

void TTextWordList::AddOffset(std::string_view word, uint32_t offset) {
  size_t index = 0;
  // A repeated word changes nothing, so the first spelling and offset stay.
  if (Find(word, index)) return;
  FEntries.insert(FEntries.begin() + static_cast<ptrdiff_t>(index),
                  TEntry{AnsiString(word), offset});
}

void TTextWordList::AddOccurrence(std::string_view word) {
  size_t index = 0;
  if (Find(word, index)) {
    uint32_t& count = FEntries[index].Value;
    if (count < MAX_TEXT_WORD_COUNT) ++count;
    return;
  }
  FEntries.insert(FEntries.begin() + static_cast<ptrdiff_t>(index), TEntry{AnsiString(word), 1});
}

// ---------------------------------------------------------------------------
// Splitting

namespace {

// A token filter hook that raises keeps the word: a faulty hook must never
// stop a record write, and searches then split alike.
bool Included(const TEngineHooks* hooks, const AnsiString& tableName, const AnsiString& fieldName,
              const AnsiString& word) {
  if (hooks == nullptr) return true;
  try {
    return hooks->TextIndexTokenFilter(tableName, fieldName, word);
  } catch (...) {
    return true;
  }
}

}  // namespace

void BuildWordList(const TEngineHooks* hooks, const AnsiString& tableName,
                   const AnsiString& fieldName, std::string_view text, TTextWordList& list,
                   const TCharSet& spaceChars, const TCharSet& includeChars,
                   TWordSplitting splitting) {
  list.Clear();
  AnsiString word;
  size_t wordStart = 0;
  const auto finish = [&] {
    // Runs of space bytes come here with an empty word. The hook sees the word already cut to its
    // maximum length.
    if (!word.empty() && Included(hooks, tableName, fieldName, word)) {
      if (splitting.Occurrences)
        list.AddOccurrence(word);
      else
        list.AddOffset(word, static_cast<uint32_t>(wordStart));
    }
    // Also needed after a refused word, or the next one would be appended to it.
    word.clear();
  };
  // Byte by byte, as the keys of tables already written were made: the
  // trail byte of a double-byte character is classed on its own.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    // Tested before the space set, so a byte in both sets belongs to the word.
    if (includeChars.Contains(b) || (splitting.PartialWords && b == '*')) {
      // The offset is that of the first byte kept: 18 for fox in "quick quick Quick fox".
      if (word.empty()) wordStart = i;
      // Bytes past the limit are passed over without ending the word, so 70 letters give one word
      // of 61, not a second of 9.
      if (word.size() < MAX_TEXT_WORD_LENGTH) word += text[i];
    } else if (spaceChars.Contains(b)) {
      finish();
    }
  }
  // The last word has no space byte after it to end it.
  finish();
}

// ---------------------------------------------------------------------------
// TTextSplitter

TTextSplitter::TTextSplitter(const TTextIndexParams& params, int32_t localeID,
                             const TEngineHooks* hooks, AnsiString tableName)
    : FParams(params),
      FLocaleID(localeID),
      FHooks(hooks),
      FTableName(std::move(tableName)),
      FStopWords(localeID) {
  for (const AnsiString& word : FParams.StopWords) FStopWords.Add(word);
}

const TEngineHooks* TTextSplitter::Hooks() const noexcept {
  // The hooks are held by pointer, not copied, so those given must outlive the splitter.
  return FHooks != nullptr ? FHooks : ActiveEngineHooks();
}

void TTextSplitter::Split(const AnsiString& fieldName, std::string_view text, TTextWordList& list,
                          TWordSplitting splitting) const {
  // Only the token hook applies here; callers that need the text filter come through
  // FilteredSplit.
  BuildWordList(Hooks(), FTableName, fieldName, text, list, FParams.SpaceChars,
                FParams.IncludeChars, splitting);
}

void TTextSplitter::FieldWords(const AnsiString& fieldName, std::string_view text,
                               TTextWordList& list, bool occurrences) const {
  FilteredSplit(fieldName, text, list, TWordSplitting{occurrences, false});
}

void TTextSplitter::SearchWords(const AnsiString& fieldName, std::string_view text,
                                TTextWordList& list) const {
  // Repeats in the search text merge into one entry, so TextOccurs counts "quick quick" like
  // "quick".
  FilteredSplit(fieldName, text, list, TWordSplitting{false, true});
}

void TTextSplitter::FilteredSplit(const AnsiString& fieldName, std::string_view text,
                                  TTextWordList& list, TWordSplitting splitting) const {
  const TEngineHooks* hooks = Hooks();
  if (hooks == nullptr) return Split(fieldName, text, list, splitting);
  AnsiString filtered;
  try {
    filtered = hooks->TextIndexFilter(FTableName, fieldName, text);
  } catch (...) {
    // A text filter hook that raises leaves the text unfiltered.
    return Split(fieldName, text, list, splitting);
  }
  Split(fieldName, filtered, list, splitting);
}

bool TTextSplitter::IsStopWord(std::string_view word) const {
  size_t index = 0;
  return FStopWords.Find(word, index);
}

bool TTextSplitter::IsStopWordPrefix(std::string_view prefix) const {
  std::string upper(prefix);
  LocaleUpperCase(FLocaleID, upper.data(), upper.size());
  for (const std::string& stopWord : FStopWords.Items()) {
    // A shorter stop word cannot begin with the prefix.
    if (stopWord.size() < upper.size()) continue;
    std::string head = stopWord.substr(0, upper.size());
    LocaleUpperCase(FLocaleID, head.data(), head.size());
    if (head == upper) return true;
  }
  return false;
}

bool TTextSplitter::TextSearch(const AnsiString& fieldName, std::string_view searchText,
                               std::string_view valueText) const {
  TTextWordList search(FLocaleID);
  TTextWordList value(FLocaleID);
  SearchWords(fieldName, searchText, search);
  FieldWords(fieldName, valueText, value);
  // A search of stop words only finds nothing, as through the index, which
  // holds none of them.
  bool searched = search.Count() == 0;
  // A match sets the flag, a skipped stop word does not: "the quick" can succeed on quick, while
  // "the" alone stays false.
  for (const TTextWordList::TEntry& entry : search.Entries()) {
    size_t index = 0;
    if (!entry.Word.empty() && entry.Word.back() == '*') {
      // The value list still holds its stop words, so "th*" finds The. A lone "*" leaves an empty
      // prefix, which any value word satisfies.
      if (!value.FindPartial(std::string_view(entry.Word).substr(0, entry.Word.size() - 1), index))
        return false;
    } else if (IsStopWord(entry.Word)) {
      continue;
    } else if (!value.Find(entry.Word, index)) {
      return false;
    }
    searched = true;
  }
  return searched;
}

uint32_t TTextSplitter::TextOccurs(const AnsiString& fieldName, std::string_view searchText,
                                   std::string_view valueText) const {
  TTextWordList search(FLocaleID);
  TTextWordList value(FLocaleID);
  SearchWords(fieldName, searchText, search);
  FieldWords(fieldName, valueText, value, true);
  uint32_t total = 0;
  for (const TTextWordList::TEntry& entry : search.Entries()) {
    size_t index = 0;
    if (!entry.Word.empty() && entry.Word.back() == '*') {
      // Each match is added and stepped over until the prefix fails: "qu*" on "The Quick, quick
      // fox" adds 2 for Quick, then stops at The.
      const std::string_view prefix = std::string_view(entry.Word).substr(0, entry.Word.size() - 1);
      while (value.FindPartial(prefix, index)) total += value.Entries()[index++].Value;
    } else if (!IsStopWord(entry.Word) && value.Find(entry.Word, index)) {
      // A missing word adds nothing and does not end the count, unlike in TextSearch: "quick dog"
      // on the same value gives 2. A value word matched by two search entries, such as "qu*" and
      // "quick", is added for both.
      total += value.Entries()[index].Value;
    }
  }
  return total;
}

}  // namespace korval
