#pragma once
// The word keys of the full-text index (index position 31) as records come,
// change and go. Every distinct word of a text-indexed field value that is
// not a stop word has one key (BuildFullTextKey: field number, word upper
// cased, RecordID) pointing at the record's number.
//
// Which texts a record contributes:
//   string field  the stored value, when it is not empty
//   memo field    what TMemoTexts hands over: for a record write the open,
//                 modified BLOB buffers of the field (previous contents as
//                 old text, current contents as new text), for a build or a
//                 verification the BLOB as the BLOB file holds it
// A field is taken by its number, or by its position in the new structure
// (FieldPos) while a table is altered.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/cursor/fulltext/text_words.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/values/field_types.h"

namespace korval {

// The memo texts of one record. ForEach calls `use` once for each text of
// `field`: `previous` is the text before the write (empty for a build), and
// `current` the text after it.
class TMemoTexts {
public:
  using TUse = std::function<void(std::string_view previous, std::string_view current)>;
  virtual void ForEach(const TFieldDefinition& field, const TUse& use) = 0;

protected:
  ~TMemoTexts() = default;
};

// The text-indexed fields of a definition in key order: the first zero
// entry, or the key field count, ends the list.
std::vector<uint16_t> TextIndexFields(const TIndexDefinition& definition);
bool IsTextIndexField(const TIndexDefinition& definition, uint16_t fieldNum);
// The value of a string field of `record` up to its zero byte; empty when
// the field is null.
std::string_view StringFieldText(const TFieldDefinition& field, const uint8_t* record);

class TTextIndex {
public:
  // `tree` is bound to index position 31 of the table whose `fields` and
  // full-text `definition` are given; all outlive this object.
  TTextIndex(TIndexTree& tree, const TTextSplitter& splitter, const TIndexDefinition& definition,
             std::span<const TFieldDefinition> fields);

  // Keys by field number from now on, or by FieldPos (an alteration).
  void SetAlteringStructure(bool value) noexcept { FAltering = value; }

  // One field's text.
  void AddTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordNumber,
                    int32_t recordID, std::string_view text);
  // Only the words that differ touch the index when the RecordID stayed.
  // An old word whose key is missing raises KORVAL_INDEXCORRUPT. True when
  // a key was removed or inserted.
  bool UpdateTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordNumber,
                       int32_t oldRecordID, int32_t newRecordID, std::string_view oldText,
                       std::string_view newText);
  // Removes the key of every word (stop words included) that is present.
  // `recordNumber` only serves Undo.
  void DeleteTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordID,
                       std::string_view text, int32_t recordNumber = 0);
  // Whether every non-stop word's key leads to this record.
  bool VerifyTextWords(uint16_t fieldNum, const AnsiString& fieldName, int32_t recordNumber,
                       int32_t recordID, std::string_view text);

  // One record (a record buffer with its RecordID and number in place).
  void AddTextIndexEntries(const uint8_t* record, int32_t recordNumber, TMemoTexts* memos);
  bool UpdateTextIndexEntries(const uint8_t* newRecord, const uint8_t* oldRecord,
                              int32_t recordNumber, TMemoTexts* memos);
  void DeleteTextIndexEntries(const uint8_t* record, int32_t recordNumber, TMemoTexts* memos);
  void BuildTextIndexEntries(const uint8_t* record, int32_t recordNumber, TMemoTexts* memos) {
    AddTextIndexEntries(record, recordNumber, memos);
  }
  bool VerifyTextIndexEntries(const uint8_t* record, int32_t recordNumber, TMemoTexts* memos);

  // The records whose field `fieldNum` holds every word of `searchText`, as
  // TTextSplitter::TextSearch decides for one value, answered from the
  // index: sorted record numbers (none when the words are all stop words),
  // or nullopt for a search text without words (every record matches). The
  // index holds no stop word, so a prefix ("th*") finds none of them where
  // TextSearch on the value would.
  std::optional<std::vector<int32_t>> SearchRecords(uint16_t fieldNum, const AnsiString& fieldName,
                                                    std::string_view searchText);

  // Takes back every key change made through this object, last first (a
  // record write that fails after its keys). Failures are the caller's.
  void Undo();

private:
  struct TChange {
    std::vector<uint8_t> Key;
    int32_t RecordNumber;  // 0: the key was removed
    bool Inserted;
  };
  // The records of the keys of `fieldNum` whose word is `word` (upper
  // cased, cut to the key), or begins with it when `prefix`.
  std::vector<int32_t> RecordsOfWord(uint16_t fieldNum, const AnsiString& word, bool prefix);
  void Insert(int32_t recordNumber);
  void Remove(int32_t recordNumber);

  void BuildKey(uint16_t fieldNum, std::string_view word, int32_t recordID);
  uint16_t KeyFieldNumber(const TFieldDefinition& field) const noexcept {
    return FAltering ? field.FieldPos : field.FieldNum;
  }
  // Each text-indexed field of the record with its definition.
  template <typename Visit>
  void ForEachField(Visit&& visit) const;

  TIndexTree& FTree;
  const TTextSplitter& FSplitter;
  std::vector<uint16_t> FFields;
  std::span<const TFieldDefinition> FFieldDefs;
  bool FAltering = false;
  std::vector<uint8_t> FKey;
  TTextWordList FOld;
  TTextWordList FNew;
  std::vector<TChange> FChanges;
};

}  // namespace korval
