/*
 * Turns the words of a record's text fields into index keys and answers word searches from those
 * keys. The record-level methods walk the text fields through ForEachField and pass each text to a
 * word-level method, which splits it, normalises the words with KeyWords and handles one key per
 * distinct word. FKey is shared scratch space: BuildKey fills it and the next tree call reads it,
 * so nothing may rebuild it in between. Insert and Remove also log what they did in FChanges,
 * which Undo plays backwards. Searching takes the same key form but only reads the tree.
 */
#include "engine/cursor/fulltext/text_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/storage/btree/key_layout.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "engine/storage/values/key_compare.h"

namespace korval {

std::vector<uint16_t> TextIndexFields(const TIndexDefinition& definition) {
  std::vector<uint16_t> fields;
  for (size_t i = 0; i < definition.KeyFieldCount && i < MAX_KEY_FIELDS; ++i) {
    // A zero entry ends the list even below KeyFieldCount: entries 3, 5, 0, 7 give just fields 3
    // and 5.
    if (definition.KeyFields[i] == 0) break;
    fields.push_back(definition.KeyFields[i]);
  }
  return fields;
}

bool IsTextIndexField(const TIndexDefinition& definition, uint16_t fieldNum) {
  const std::vector<uint16_t> fields = TextIndexFields(definition);
  return std::find(fields.begin(), fields.end(), fieldNum) != fields.end();
}

// The byte at the field's offset is its null flag, and the text starts one byte later. The result
// is a view into `record`, so it must not be used once that buffer changes or goes away.
std::string_view StringFieldText(const TFieldDefinition& field, const uint8_t* record) {
  if (record[field.Offset] == 0 || field.DataSize == 0) return {};
  const auto* text = reinterpret_cast<const char*>(record + field.Offset + 1);
  const std::string_view value(text, field.DataSize);
  // A value that fills the whole field has no zero byte; find then gives npos and substr keeps all
  // DataSize bytes.
  return value.substr(0, value.find('\0'));
}

namespace {

// Where a key's word starts: byte 0 is 1, bytes 1-2 the field number.
constexpr size_t WORD_AT = 3;
static_assert(MAX_TEXT_WORD_LENGTH == FULLTEXT_WORD_WIDTH, "a list word fits its key whole");

int32_t RecordIDOf(const uint8_t* record) {
  return static_cast<int32_t>(DecodeFixed32(record + RECORDID_OFFSET));
}

// The distinct words of `list` as keys hold them: upper-cased, sorted; stop
// words left out unless `withStopWords`. A list word fits the key whole.
std::vector<AnsiString> KeyWords(const TTextSplitter& splitter, const TTextWordList& list,
                                 bool withStopWords) {
  std::vector<AnsiString> words;
  words.reserve(list.Count());
  for (const TTextWordList::TEntry& entry : list.Entries()) {
    // The stop-word test sees the word as the splitter gave it, before cutting and upper-casing.
    if (!withStopWords && splitter.IsStopWord(entry.Word)) continue;
    AnsiString word = entry.Word.substr(0, FULLTEXT_WORD_WIDTH);
    LocaleUpperCase(splitter.LocaleID(), word);
    words.push_back(std::move(word));
  }
  // Sorting comes after upper-casing, so that words differing only in case become neighbours and
  // unique drops the repeats: "Cat" and "cat" leave one "CAT". UpdateTextWords also needs this
  // order for its set differences.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

}  // namespace

TTextIndex::TTextIndex(TIndexTree& tree, const TTextSplitter& splitter,
                       const TIndexDefinition& definition, std::span<const TFieldDefinition> fields)
    : FTree(tree),
      FSplitter(splitter),
      FFields(TextIndexFields(definition)),
      FFieldDefs(fields),
      FKey(MAX_KEY_BUFFER_SIZE, 0),
      FOld(splitter.LocaleID()),
      FNew(splitter.LocaleID()) {}

void TTextIndex::BuildKey(uint16_t fieldNum, std::string_view word, int32_t recordID) {
  BuildFullTextKey(fieldNum, word, recordID, FSplitter.LocaleID(), FKey);
}

// The change is logged after the tree call, so an insert that throws leaves nothing for Undo to
// take back. Remove follows the same order.
void TTextIndex::Insert(int32_t recordNumber) {
  FTree.InsertIndexKey(FKey.data(), recordNumber);
  FChanges.push_back(TChange{{FKey.begin(), FKey.begin() + FULLTEXT_KEY_SIZE}, recordNumber, true});
}

void TTextIndex::Remove(int32_t recordNumber) {
  FTree.RemoveIndexKey(FKey.data());
  FChanges.push_back(
      TChange{{FKey.begin(), FKey.begin() + FULLTEXT_KEY_SIZE}, recordNumber, false});
}

// Goes to the tree directly, because Insert and Remove would log the reversal and the loop would
// never end. Each entry leaves the log before it is reversed, so one whose reversal throws is not
// tried again by a second call.
void TTextIndex::Undo() {
  while (!FChanges.empty()) {
    TChange change = std::move(FChanges.back());
    FChanges.pop_back();
    // The log keeps only the first FULLTEXT_KEY_SIZE bytes; zeros bring the key back to the buffer
    // size that FKey has in the other tree calls.
    change.Key.resize(MAX_KEY_BUFFER_SIZE, 0);
    if (change.Inserted)
      FTree.RemoveIndexKey(change.Key.data());
    else
      FTree.InsertIndexKey(change.Key.data(), change.RecordNumber);
  }
}

void TTextIndex::AddTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordNumber,
                              int32_t recordID, std::string_view text) {
  FSplitter.FieldWords(fieldName, text, FNew);
  for (const AnsiString& word : KeyWords(FSplitter, FNew, false)) {
    BuildKey(fieldNum, word, recordID);
    Insert(recordNumber);
  }
}

bool TTextIndex::UpdateTextWords(uint16_t fieldNum, const AnsiString& fieldName,
                                 int32_t recordNumber, int32_t oldRecordID, int32_t newRecordID,
                                 std::string_view oldText, std::string_view newText) {
  FSplitter.FieldWords(fieldName, oldText, FOld);
  FSplitter.FieldWords(fieldName, newText, FNew);
  std::vector<AnsiString> oldWords = KeyWords(FSplitter, FOld, false);
  std::vector<AnsiString> newWords = KeyWords(FSplitter, FNew, false);
  // The RecordID is part of the key, so keys can stay only if it is unchanged. Going from {CAT,
  // DOG} to {CAT, OWL} then removes DOG and inserts OWL. With a new RecordID both lists stay
  // whole, and all old keys are replaced.
  if (oldRecordID == newRecordID) {
    // Words in both texts keep their keys.
    std::vector<AnsiString> gone, came;
    std::set_difference(oldWords.begin(), oldWords.end(), newWords.begin(), newWords.end(),
                        std::back_inserter(gone));
    std::set_difference(newWords.begin(), newWords.end(), oldWords.begin(), oldWords.end(),
                        std::back_inserter(came));
    oldWords = std::move(gone);
    newWords = std::move(came);
  }
  for (const AnsiString& word : oldWords) {
    BuildKey(fieldNum, word, oldRecordID);
    Remove(recordNumber);
  }
  for (const AnsiString& word : newWords) {
    BuildKey(fieldNum, word, newRecordID);
    Insert(recordNumber);
  }
  // The lists hold only the words whose keys were touched, so a text whose words merely changed
  // places, with the same RecordID, returns false.
  return !oldWords.empty() || !newWords.empty();
}

void TTextIndex::DeleteTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordID,
                                 std::string_view text, int32_t recordNumber) {
  FSplitter.FieldWords(fieldName, text, FOld);
  // Stop words are included so that a key stored for a word that counts as a stop word now is
  // removed too. Such words normally have no key, which is why each key is looked up first and an
  // absent one is skipped instead of raising an error as in UpdateTextWords.
  for (const AnsiString& word : KeyWords(FSplitter, FOld, true)) {
    BuildKey(fieldNum, word, recordID);
    if (FTree.FindIndexKey(FKey.data())) Remove(recordNumber);
  }
}

bool TTextIndex::VerifyTextWords(uint16_t fieldNum, const AnsiString& fieldName,
                                 int32_t recordNumber, int32_t recordID, std::string_view text) {
  FSplitter.FieldWords(fieldName, text, FNew);
  for (const AnsiString& word : KeyWords(FSplitter, FNew, false)) {
    BuildKey(fieldNum, word, recordID);
    // The key must lead to this very record number; finding the word under another record is not
    // enough. Keys for words the text does not contain are not looked for.
    if (!FTree.FindKeyForRecord(FKey.data(), recordNumber)) return false;
  }
  return true;
}

std::vector<int32_t> TTextIndex::RecordsOfWord(uint16_t fieldNum, const AnsiString& word,
                                               bool prefix) {
  // The lowest key of the word (or prefix): zeros after it, the lowest
  // RecordID in key form.
  BuildKey(fieldNum, word, std::numeric_limits<int32_t>::min());
  // For "CAT" wordEnd is 3 + 3 = 6. A prefix search compares 6 bytes and accepts both CAT and
  // CATS; a whole-word search compares 7, and the zero byte after the T rules CATS out.
  const size_t wordEnd = WORD_AT + std::min(word.size(), FULLTEXT_WORD_WIDTH);
  // A whole word is followed by a zero byte, unless it fills the key.
  const size_t compared =
      prefix || wordEnd == WORD_AT + FULLTEXT_WORD_WIDTH ? wordEnd : wordEnd + 1;
  std::vector<int32_t> records;
  TLeafWalk walk;
  // The callback picks the first position in a page whose key is not below FKey, so the walk
  // starts at the lowest candidate. FKey must stay untouched until the loop ends, since every step
  // compares against it.
  const bool reached = FTree.Descend(walk, [&](const TPage& page, int32_t& pos, int64_t&) {
    pos = FTree.PageLowerBound(page, FKey.data());
    return true;
  });
  if (!reached) return records;
  for (;;) {
    const int c = std::memcmp(walk.Key(), FKey.data(), compared);
    if (c > 0) break;
    if (c == 0) records.push_back(walk.RecordNumber());
    if (!FTree.StepNextKey(walk)) break;
  }
  // Keys come in word and RecordID order, not by record number, and a prefix can meet one record
  // under several words. SearchRecords intersects these lists and needs them sorted without
  // repeats.
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

std::optional<std::vector<int32_t>> TTextIndex::SearchRecords(uint16_t fieldNum,
                                                              const AnsiString& fieldName,
                                                              std::string_view searchText) {
  TTextWordList search(FSplitter.LocaleID());
  FSplitter.SearchWords(fieldName, searchText, search);
  std::optional<std::vector<int32_t>> result;
  // Stop words only: nothing (the index holds none of them).
  if (search.Count() > 0) result.emplace();
  bool first = true;
  for (const TTextWordList::TEntry& entry : search.Entries()) {
    const bool prefix = !entry.Word.empty() && entry.Word.back() == '*';
    AnsiString word = prefix ? entry.Word.substr(0, entry.Word.size() - 1) : entry.Word;
    // The index has no keys for stop words, so asking for one would empty the result: "the cat" is
    // answered by CAT alone when "the" is a stop word. A prefix is looked up anyway, as it may
    // begin other words.
    if (!prefix && FSplitter.IsStopWord(word)) continue;
    word.resize(std::min(word.size(), FULLTEXT_WORD_WIDTH));
    LocaleUpperCase(FSplitter.LocaleID(), word);
    std::vector<int32_t> records = RecordsOfWord(fieldNum, word, prefix);
    // exchange returns the old flag and clears it, so the first word looked up sets the result and
    // each later one narrows it: {1, 4, 9} and then {4, 7, 9} leave {4, 9}. The result already has
    // a value here, because the loop runs only when there are search words.
    if (!std::exchange(first, false)) {
      std::vector<int32_t> both;
      std::set_intersection(result->begin(), result->end(), records.begin(), records.end(),
                            std::back_inserter(both));
      records = std::move(both);
    }
    result = std::move(records);
  }
  return result;
}

// Passes `visit` the field and whether it is a memo, skipping fields of other types. A visitor
// that returns false ends the walk.
template <typename Visit>
void TTextIndex::ForEachField(Visit&& visit) const {
  for (const uint16_t number : FFields) {
    // A key field beyond the table's fields names nothing to index.
    if (number == 0 || number > FFieldDefs.size()) continue;
    // Field numbers start at 1, so field 1 is element 0.
    const TFieldDefinition& field = FFieldDefs[number - 1];
    if (field.DataType == DATATYPE_STRING) {
      if (!visit(field, false)) return;
    } else if (field.DataType == DATATYPE_BLOB && field.SubType == SUBTYPE_MEMO) {
      if (!visit(field, true)) return;
    }
  }
}

void TTextIndex::AddTextIndexEntries(const uint8_t* record, int32_t recordNumber,
                                     TMemoTexts* memos) {
  const int32_t id = RecordIDOf(record);
  ForEachField([&](const TFieldDefinition& field, bool memo) {
    const uint16_t key = KeyFieldNumber(field);
    if (!memo) {
      const std::string_view text = StringFieldText(field, record);
      if (!text.empty()) AddTextWords(key, field.FieldName, recordNumber, id, text);
    } else if (memos != nullptr) {
      memos->ForEach(field, [&](std::string_view, std::string_view current) {
        AddTextWords(key, field.FieldName, recordNumber, id, current);
      });
    }
    return true;
  });
}

bool TTextIndex::UpdateTextIndexEntries(const uint8_t* newRecord, const uint8_t* oldRecord,
                                        int32_t recordNumber, TMemoTexts* memos) {
  const int32_t newID = RecordIDOf(newRecord);
  const int32_t oldID = RecordIDOf(oldRecord);
  bool changed = false;
  ForEachField([&](const TFieldDefinition& field, bool memo) {
    const uint16_t key = KeyFieldNumber(field);
    if (!memo) {
      const std::string_view oldText = StringFieldText(field, oldRecord);
      const std::string_view newText = StringFieldText(field, newRecord);
      // Skipped only when both texts are empty; a field going from null to text, or back, still
      // has keys to change.
      if (!oldText.empty() || !newText.empty())
        changed |=
            UpdateTextWords(key, field.FieldName, recordNumber, oldID, newID, oldText, newText);
    } else if (memos != nullptr) {
      memos->ForEach(field, [&](std::string_view previous, std::string_view current) {
        // The |= always evaluates the call on its right; a short-circuiting || would leave later
        // texts without their key changes once one had changed.
        changed |=
            UpdateTextWords(key, field.FieldName, recordNumber, oldID, newID, previous, current);
      });
    }
    return true;
  });
  return changed;
}

void TTextIndex::DeleteTextIndexEntries(const uint8_t* record, int32_t recordNumber,
                                        TMemoTexts* memos) {
  const int32_t id = RecordIDOf(record);
  ForEachField([&](const TFieldDefinition& field, bool memo) {
    const uint16_t key = KeyFieldNumber(field);
    if (!memo) {
      const std::string_view text = StringFieldText(field, record);
      if (!text.empty()) DeleteTextWords(key, field.FieldName, id, text, recordNumber);
    } else if (memos != nullptr) {
      // The keys to remove were made from the text before the write, hence `previous` here where
      // adding takes `current`.
      memos->ForEach(field, [&](std::string_view previous, std::string_view) {
        DeleteTextWords(key, field.FieldName, id, previous, recordNumber);
      });
    }
    return true;
  });
}

bool TTextIndex::VerifyTextIndexEntries(const uint8_t* record, int32_t recordNumber,
                                        TMemoTexts* memos) {
  const int32_t id = RecordIDOf(record);
  bool sound = true;
  ForEachField([&](const TFieldDefinition& field, bool memo) {
    const uint16_t key = KeyFieldNumber(field);
    if (!memo) {
      const std::string_view text = StringFieldText(field, record);
      if (!text.empty()) sound = VerifyTextWords(key, field.FieldName, recordNumber, id, text);
    } else if (memos != nullptr) {
      memos->ForEach(field, [&](std::string_view, std::string_view current) {
        // ForEach cannot be stopped from inside the callback, so the test keeps a later good text
        // from overwriting an earlier failure. The string branch needs no such test, because
        // returning `sound` ends the field walk at the first failure.
        if (sound) sound = VerifyTextWords(key, field.FieldName, recordNumber, id, current);
      });
    }
    return sound;
  });
  return sound;
}

}  // namespace korval
