#pragma once
// The filters of one cursor: up to 64 boolean expressions over the cursor's
// fields, or record tests the caller supplies (callback filters), each with
// a record bitmap of its own (bit n: record n passes). The active filters'
// bitmaps ANDed make the cursor's filter bitmap, from which navigation and
// counts take the visible records.
//
// An expression is evaluated node by node over bitmaps. A node the
// optimiser labelled (olPartial, olFull) is answered from an index: its
// comparison becomes a key range of an index whose first field is the
// compared field, and the keys in the range become the node's bitmap
// without reading a record; AND, OR and NOT combine bitmaps. Any other
// node is answered by reading the records (a scan), under an AND only the
// records the left side left.
//
// Index work runs on pages and a tree position of the filters' own (the
// TFilterIndex below), never on the cursor's: evaluating a filter leaves
// the cursor's order and position as they were.
//
// The index path answers exactly what the evaluator answers record by
// record (two-valued logic, exp_operators.h): a condition whose index
// answer could differ from the record test (a constant that does not fit
// the field's type or width, an ordering of texts against an empty text, a
// LOWER ordering on an upper-cased index) is labelled olNone and scanned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/cursor/core/filter_function.h"
#include "engine/cursor/filter/filter_key_ranges.h"
#include "engine/cursor/fulltext/text_words.h"
#include "engine/cursor/storage/cursor_pages.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/expr/front/exp_parser.h"
#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_links.h"
#include "engine/storage/os/os_system.h"
#include "engine/storage/support/data_bitmap.h"

namespace korval {

class TCursorFilters;
class TDataCursor;
struct TTextSearchCondition;

inline constexpr size_t MAX_CURSOR_FILTERS = 64;

// What the filters' index walks tell the table's cache of the cursor: its
// read-ahead and log, and the change check of TCursorFilters::CheckForChange.
class TFilterCacheCursor final : public TCacheCursor {
public:
  explicit TFilterCacheCursor(TDataCursor& cursor) : FCursor(cursor) {}
  bool TryReadLockTable() override;
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override;
  int32_t BlobReadAheadCount() override;
  void LogMessage(std::string_view text) override;

private:
  TDataCursor& FCursor;
};

// The optimiser's and the evaluation's view of the table's indexes: pages
// and a tree of their own, bound to one index position at a time.
class TFilterIndex {
public:
  explicit TFilterIndex(TDataCursor& cursor);

  // Makes the best index whose first key field is `fieldNum` current:
  // among the primary and secondary indexes whose case-insensitivity
  // matches (or anyIndex, or a first field that is no string), the
  // smallest key size, then the lowest position.
  bool ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive, bool anyIndex);
  void SelectIndexPos(uint8_t indexPos);
  uint8_t IndexPos() const noexcept { return FPages.IndexPos(); }
  const TIndexDefinition& Definition() const noexcept { return FPages.Definition(); }
  const TFilterKeyRanges& Keys() const { return *FKeys; }
  TIndexTree& Tree() noexcept { return *FTree; }

  // Walks restarted while a page changes underneath.
  void BuildRangeBitmap(const uint8_t* beginKey, const uint8_t* endKey, TDataBitmap& bitmap);
  // TFilterKeyRanges::CollectRangeRecords, over the table's records.
  void CollectRangeRecords(const uint8_t* beginKey, const uint8_t* endKey, size_t limit,
                           std::vector<int32_t>& records);
  int32_t CountKeysInRange(const uint8_t* beginKey, const uint8_t* endKey);

private:
  TDataCursor& FCursor;
  TFilterCacheCursor FCacheCursor;
  TCursorPages FPages;
  std::unique_ptr<TIndexTree> FTree;
  std::unique_ptr<TFilterKeyRanges> FKeys;
};

class TFilter {
public:
  // A callback filter when the request's FilterCallback is given (its
  // tokens are not used; level olNone); otherwise an expression filter over
  // its NextToken (owned with FreeTokens; the caller puts a parsed text's
  // tree there), labelled and reordered by the optimiser. Inactive, with an
  // empty bitmap.
  TFilter(TCursorFilters& owner, int32_t handle, const TFilterRequest& request);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  int32_t Handle() const noexcept { return FHandle; }
  void Activate() noexcept { FIsActive = true; }
  void Deactivate() noexcept { FIsActive = false; }
  bool IsActive() const noexcept { return FIsActive; }
  bool IsCallbackFilter() const noexcept { return FIsCallbackFilter; }
  void SetClientData(void* clientData) noexcept { FClientData = clientData; }
  bool UseExistingBitmaps() const noexcept { return FUseExistingBitmaps; }
  bool Rewritten() const noexcept { return FRewritten; }
  TOptimizeLevel OptimizeLevel() const noexcept { return FOptimizeLevel; }
  const AnsiString& FilterExpr() const noexcept { return FFilterExpr; }
  TExpToken* FilterTokens() const noexcept { return FFilterTokens; }
  TDataBitmap& Bitmap() noexcept { return FFilterBitmap; }
  const TDataBitmap& Bitmap() const noexcept { return FFilterBitmap; }

  // Evaluates the filter into its bitmap, which holds the candidates.
  void Update(TExpOperator upperOperator);
  // Sets the record's bit, tests the record, clears the bit when it fails.
  bool VerifyRecord(int32_t recordNumber, const uint8_t* recordBuffer);
  void UpdateRecord(int32_t recordNumber, const uint8_t* recordBuffer) {
    VerifyRecord(recordNumber, recordBuffer);
  }
  void DeleteRecord(int32_t recordNumber);
  // Parameter constants (a constant with a parameter expression) take the
  // value of that expression evaluated again without a record, with
  // `fieldValues` supplying the columns (another table's current record for
  // a join) and `localeID`; comparison nodes prepared for index use keep
  // their constants.
  void ResetFilterExpression(const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                             int32_t localeID);
  // Whether one record passes (no bitmap touched).
  bool TestRecord(const uint8_t* recordBuffer, int32_t recordNumber);
  // The records the filter passes, by number rising, when its tree is a
  // key range of one index (a comparison or BETWEEN SingleRange answers, or
  // an AND of such on one index) holding at most `limit` keys: one walk of
  // the range, none of the bitmaps of the whole table that an evaluation
  // fills and combines. False when it is not (`records` empty): evaluate.
  bool FewRangeRecords(size_t limit, std::vector<int32_t>& records);

private:
  friend class TCursorFilters;
  void EvaluateToken(TDataBitmap& bitmap, TExpToken& node, TExpOperator upper);
  bool EvaluateOptimized(TDataBitmap& bitmap, TExpToken& node);
  void EvaluateRange(TDataBitmap& bitmap, TExpOperator op, uint16_t partialLength,
                     const TExpToken* constant, const TFieldDefinition& field);
  void EvaluateBetween(TDataBitmap& bitmap, TExpOperator op, const TFieldDefinition& field,
                       const TExpToken& low, const TExpToken& high);
  void EvaluateConjuncts(TDataBitmap& bitmap, TExpToken& node);
  void EvaluateTextSearch(TDataBitmap& bitmap, const TTextSearchCondition& condition);
  bool SingleRange(TExpToken& node, TKeyBuffer& begin, TKeyBuffer& end);
  // The bounds of a tree that is one key range of one index (SingleRange's
  // conditions ANDed, the bounds intersected), with that index current.
  // Its buffers are left as they come: SingleRange writes both bounds over
  // the index's key width before any range is used (nothing reads past it),
  // and zeroing two buffers of the largest key for nothing cost more than a
  // slip's key walk.
  struct TKeyRange {
    uint8_t IndexPos = 0;
    TKeyBuffer Begin;
    TKeyBuffer End;
  };
  bool TreeRange(TExpToken& node, TKeyRange& range);
  void IntersectRange(TKeyRange& range, const TKeyRange& other);

  TCursorFilters& FOwner;
  int32_t FHandle;
  bool FFreeFilterTokens;
  AnsiString FFilterExpr;
  TExpToken* FFilterTokens;
  void* FClientData;
  pFilterFunction FCallbackFunction;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps;
  bool FRewritten = false;
};

// The filters of one cursor. Its evaluations and recounts run inside the
// cursor's read protocol, which the cursor's filter operations
// (TDataCursor::AddFilter … ResetFilter) hold around them. It is the data
// source of the fields its trees read: TEXTSEARCH and TEXTOCCURS split
// texts with the table's text parameters.
class TCursorFilters final : private TExpFieldValues, private TExpDataSource {
public:
  explicit TCursorFilters(TDataCursor& cursor);
  ~TCursorFilters();
  TCursorFilters(const TCursorFilters&) = delete;
  TCursorFilters& operator=(const TCursorFilters&) = delete;

  TDataCursor& Cursor() const noexcept { return FCursor; }

  // Adds an inactive filter and returns its handle (the lowest free number
  // from 1): the text `filterExpr` parsed and checked, else the prepared
  // tree `nextToken`, else the callback. 9482 for a 65th filter, 10051 for
  // a text that does not parse, check or give a boolean, and for none of
  // the three.
  int32_t AddFilter(const TFilterRequest& request);
  // 10050 when no filter has the handle.
  TFilter& FindFilter(int32_t filterHandle) const;
  // One filter, or all for handle 0. The remaining filters keep their
  // bitmaps; the combined result is recounted.
  void DropFilter(int32_t filterHandle);
  // Activates and evaluates one filter, or all for handle 0.
  void ActivateFilter(int32_t filterHandle);
  void DeactivateFilter(int32_t filterHandle);
  // New parameter values for one filter, then its evaluation when active.
  void ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, TExpFieldValues* fieldValues,
                   int32_t localeID);
  void FreeAllFilters() noexcept;

  size_t Count() const noexcept { return FFilters.size(); }
  // In evaluation order: plain filters, then those using earlier results.
  const std::vector<std::unique_ptr<TFilter>>& Filters() const noexcept { return FFilters; }
  bool AnyActive() const noexcept;
  bool HasActiveCallbackFilter() const noexcept;
  // The AND of every filter's level (olNone without filters).
  TOptimizeLevel GetFilterOptimizeLevel() const noexcept;
  double FilterExecutionTime() const noexcept { return FFilterExecutionTime; }

  // Evaluates every active filter (one filter) from the table's records.
  void EvaluateFilters();
  void EvaluateFilter(TFilter& filter);
  // The combined bitmap and its count.
  void CountFilterRecords();
  const TDataBitmap& FilterBitmap() const noexcept { return FFilterBitmap; }
  int32_t FilterRecordCount() const noexcept { return FFilterRecordCount; }

  // The records whose key of index `indexPos` lies from beginKey to endKey.
  void RangeBitmap(uint8_t indexPos, const uint8_t* beginKey, const uint8_t* endKey,
                   TDataBitmap& bitmap);
  // How many records of `kept` have a key of index `indexPos` from
  // beginKey to endKey (null: the lowest, the highest key).
  int32_t CountKeptRecords(uint8_t indexPos, const uint8_t* beginKey, const uint8_t* endKey,
                           const TDataBitmap& kept);

  // One record written or deleted by the cursor: every active filter's bit
  // for it, then the combined result. Verify answers whether it passes.
  bool VerifyRecordInFilters(int32_t recordNumber, const uint8_t* recordBuffer);
  void UpdateRecordInFilters(int32_t recordNumber, const uint8_t* recordBuffer);
  void DeleteRecordFromFilters(int32_t recordNumber);

  // A filter text parsed, checked against the cursor's fields (10051) and
  // prepared for evaluation; a remote cursor sends the tree to its twin.
  TExpTreePtr ParseFilterExpression(std::string_view text, bool caseInsensitive,
                                    bool noPartialMatch);

  // --- used by the filters and the optimiser --------------------------------
  TFilterIndex& Index() { return FIndex; }
  int32_t PhysicalRecordsUsed() const;
  uint16_t PhysicalRecordSize() const;
  const TFieldDefinition* PhysicalField(uint16_t fieldNum) const;
  int32_t LocaleID() const;
  // Tests the records of `bitmap` (with upper eoAND; else every record
  // slot) with the node or the callback; failing and deleted records lose
  // their bits.
  void ScanFilterRecords(TDataBitmap& bitmap, TExpToken* node, pFilterFunction callback,
                         void* clientData, TExpOperator upper);
  // The table's live records (the primary index's keys), walked anew.
  const TDataBitmap& LiveRecordsBitmap() {
    FLiveValid = false;
    return LiveRecords();
  }
  // `bitmap` AND the live records.
  void ClearDeletedBits(TDataBitmap& bitmap);
  bool EvaluateFilterRecord(const uint8_t* recordBuffer, int32_t recordNumber,
                            pFilterFunction callback, void* clientData, TExpToken* node);
  // The key prefix of a constant for `field` on the current filter index:
  // byte 0 = 1 and the value's key form (byte 0 = 0 alone for NULL). False
  // when the constant's value does not key exactly as the field would.
  // The key is written over the current index's key width; the rest of the
  // buffer is left as it is.
  bool ConstantKey(const TFieldDefinition& field, const TExpToken* constant, uint8_t* key);
  // Whether ConstantKey would key the constant, without building the key.
  static bool KeysConstant(const TFieldDefinition& field, const TExpToken* constant);
  // The evaluator's field reader for the filters' trees.
  TExpFieldValues* FieldValues() noexcept { return this; }
  // The data source of the filters' fields, for a reader of the same table
  // that wants its text functions answered alike.
  TExpDataSource& DataSource() noexcept { return *this; }
  // A tree the filters do not own, given back: its fields no longer name
  // these filters as their data source.
  void ForgetDataSource(TExpToken* tree) noexcept;

  // Record `number` as the last scan read and passed it, for a forward
  // record-block read that follows (one read of the table instead of two);
  // false when that scan did not keep it, or when the table or the cursor
  // has seen a change since (the table's update stamps, the cursor's count
  // of changes found). A read that goes on to records past the last checked
  // stretch first makes the change check its own read of the file would
  // make; one that finds a change forgets every kept record.
  bool TakeKeptRecord(int32_t number, uint8_t* dest) {
    return FKept.Valid && TakeValidKeptRecord(number, dest);
  }
  void ForgetKeptRecords() noexcept;
  // Whether the last scan's records may still serve a read.
  bool HoldsKeptRecords() const noexcept { return FKept.Valid; }
  // A new block read: its first kept record is taken after a fresh check.
  void BeginKeptRead() noexcept { FKept.CheckedFirst = FKept.CheckedEnd = 0; }
  // The change check before a cache miss of the filters' reads (the scan's
  // runs, the index walks, the kept records): the cursor's, answered at
  // once while the cursor holds one use of the table's read lock. Its first
  // check in an operation took that lock, with the change detection, for
  // the rest of the operation; the table object's read lock taken already,
  // a check runs no detection and answers false, after a round of use
  // counts and virtual calls.
  static bool CheckForChange(TDataCursor& cursor);

  // The table's text parameters ready for splitting; null when the table
  // indexes no field's words.
  const TTextSplitter* TextSplitter();
  // The full-text index definition the splitter was last made or checked
  // for: the table's after TextSplitter answered one.
  const TIndexDefinition& TextDefinition() const noexcept { return FTextDefinition; }
  // The records whose field holds every word of `searchText`, answered
  // from the full-text index (nullopt: no word narrows it, every record).
  std::optional<std::vector<int32_t>> SearchTextIndex(const TFieldDefinition& field,
                                                      std::string_view searchText);

private:
  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override;
  AnsiString TableName() const override;
  int32_t LastAutoIncValue() override;
  bool TextSearch(uint16_t fieldNum, const AnsiString& fieldName, std::string_view searchWords,
                  std::string_view valueWords) override;
  uint32_t TextOccurs(uint16_t fieldNum, const AnsiString& fieldName, std::string_view searchWords,
                      std::string_view valueWords) override;
  static bool VerifyFilterField(void* self, TExpToken& token);
  // A stored field's value (no BLOB) into its token, as ReadFieldValue.
  void ReadStoredField(const TFieldDefinition* field, const uint8_t* recordBuffer,
                       TExpToken& token);
  static bool StoredText(const TFieldDefinition& field, const uint8_t* recordBuffer,
                         std::string_view& text);
  static bool StoredNumber(const TFieldDefinition& field, const uint8_t* recordBuffer,
                           double& number);
  static const TFieldDefinition* NumberLeaf(const TExpToken& node,
                                            std::span<const TFieldDefinition> fields,
                                            double& constant);
  bool DirectlyTestable(const TExpToken& node) const;
  bool TestDirectly(TExpToken& node, const uint8_t* recordBuffer,
                    std::span<const TFieldDefinition> fields, int32_t localeID);
  // A directly testable tree as a scan tests it: its AND and OR over
  // leaves prepared once a scan. A number comparison keeps its field and
  // constant, a text comparison the locale orders by bytes keeps its byte
  // test; any other leaf (LIKE, a NULL value) is the node's TestDirectly.
  struct TDirectStep {
    enum class TKind : uint8_t { Node, Number, TextBytes, And, Or };
    TKind Kind = TKind::Node;
    TExpOperator Op = eoNOTDEFINED;
    TExpToken* Node = nullptr;
    const TFieldDefinition* Field = nullptr;
    double Constant = 0;
    // How a Number step's field is read: as StoredNumber reads it, or in
    // place for the commonest (a float; a 32-bit integer, date or time).
    enum class TForm : uint8_t { Stored, Float, Int32 } Form = TForm::Stored;
    TTextBytesTest Text;
    size_t Left = 0, Right = 0;  // the operands of AND and OR
  };
  size_t PrepareDirectSteps(TExpToken& node, std::span<const TFieldDefinition> fields,
                            int32_t localeID, std::vector<TDirectStep>& steps);
  // A Number or TextBytes step's answer: 1 or 0; -1 when TestDirectly
  // answers (a NULL value, another kind of step).
  static int TestDirectLeaf(const TDirectStep& step, const uint8_t* recordBuffer) noexcept;
  // TestDirectLeaf's answer for all but a float that is not NULL.
  static int TestOtherDirectLeaf(const TDirectStep& step, const uint8_t* recordBuffer) noexcept;
  bool TestDirectSteps(const std::vector<TDirectStep>& steps, size_t step,
                       const uint8_t* recordBuffer, std::span<const TFieldDefinition> fields,
                       int32_t localeID);
  bool TakeValidKeptRecord(int32_t number, uint8_t* dest);
  int32_t FreeHandle() const;
  // Activates or deactivates one filter, or all for handle 0.
  void SetActive(int32_t filterHandle, bool active);
  void InsertFilter(std::unique_ptr<TFilter> filter);
  const TDataBitmap& LiveRecords();

  TDataCursor& FCursor;
  TFilterIndex FIndex;
  std::vector<std::unique_ptr<TFilter>> FFilters;
  TDataBitmap FFilterBitmap;
  int32_t FFilterRecordCount = 0;
  double FFilterExecutionTime = 0;
  // The live records of the table while one evaluation runs (the primary
  // index's keys); valid while FLiveValid.
  TDataBitmap FLiveRecords;
  bool FLiveValid = false;
  TDataBitmap FCountBitmap;  // CountKeptRecords' work bitmap
  std::vector<uint8_t> FScanRecord;
  // The records the last scan passed, as it read them (Numbers rising,
  // Length bytes each from the start of Bytes, which keeps its room from
  // scan to scan), up to a bound; valid while the table, its
  // stamps and the cursor's count of changes found are those of the scan.
  // Next: where a rising read looks first. CheckedFirst … CheckedEnd - 1:
  // the records a read takes after the last change check without another.
  struct TKeptRecords {
    std::vector<int32_t> Numbers;
    TLargeBlock Bytes;
    size_t Length = 0;
    const TCursorTable* Table = nullptr;
    TTableStamps Stamps;
    uint32_t ChangesSeen = 0;
    bool Valid = false;
    size_t Next = 0;
    int32_t CheckedFirst = 0;
    int32_t CheckedEnd = 0;
  } FKept;
  std::unique_ptr<TExpressionParser> FParser;
  std::unique_ptr<TExpressionVerifier> FVerifier;
  // Made for the full-text index's definition it was made from.
  std::unique_ptr<TTextSplitter> FTextSplitter;
  TIndexDefinition FTextDefinition;
};

}  // namespace korval
