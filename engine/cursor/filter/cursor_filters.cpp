#include "engine/cursor/filter/cursor_filters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/cursor_state.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/core/record_buffer.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/cursor/fulltext/text_index.h"
#include "engine/cursor/fulltext/text_index_params.h"
#include "engine/expr/eval/exp_evaluator.h"
#include "engine/expr/eval/exp_operators.h"
#include "engine/expr/eval/exp_optimizer.h"
#include "engine/expr/values/exp_values.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/record_layout.h"
#include "engine/storage/values/key_encoding.h"

namespace korval {

namespace {

TErrorNames CursorNames(const TDataCursor& cursor) {
  TErrorNames names;
  names.Database(cursor.Naming().GetProperDataDirectoryName())
      .Table(cursor.Naming().GetProperTableName());
  return names;
}

// The last set bit of `bitmap` from n (set) to n + limit - 1.
int32_t LastSetBitWithin(const TDataBitmap& bitmap, int32_t n, int32_t limit) {
  int32_t last = static_cast<int32_t>(
      std::min<int64_t>(bitmap.BitCount(), int64_t{n} + std::max(limit, 1) - 1) + 1);
  return bitmap.PriorBitSet(last) && last > n ? last : n;
}

// The table's cache as a scan reaches it: the records worth reading ahead
// of record n are those up to the last one within the limit that the scan
// will test (its bitmap's set bits), so a scan over a run of neighbouring
// records reads them in blocks whatever order the cursor shows.
// What one run of a scan reads at most: a staging window of the data file.
constexpr size_t SCAN_RUN_BYTES = 64 * 1024;
// What a scan keeps at most of the records it passed, for the record-block
// read that follows: the bytes of about 45 000 journal lines.
constexpr size_t SCAN_KEEP_BYTES = 8 * 1024 * 1024;

class TScanReader final : public TCacheCursor {
public:
  TScanReader(TDataCursor& cursor, const TDataBitmap& bitmap) : FCursor(cursor), FBitmap(bitmap) {}
  void SetRecord(int32_t recordNumber) noexcept {
    FRecord = recordNumber;
    FRunLast = 0;
  }
  // A read of record n that stages the run n … last for tests in place:
  // its read-ahead reaches the run's end, as a copy of the whole run would.
  // Only GetRecords's reads stage without caching what they read ahead.
  void SetStagedRun(int32_t recordNumber, int32_t last) noexcept {
    FRecord = recordNumber;
    FRunLast = last;
  }

  bool TryReadLockTable() override { return TCursorFilters::CheckForChange(FCursor); }
  int32_t RecordReadAheadCount(uint8_t direction, int32_t limit) override {
    if (direction != DirectionForward) return 1;
    if (FRunLast >= FRecord) return FRunLast - FRecord + 1;
    return LastSetBitWithin(FBitmap, FRecord, limit) - FRecord + 1;
  }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view text) override { FCursor.LogMessage(text); }

private:
  TDataCursor& FCursor;
  const TDataBitmap& FBitmap;
  int32_t FRecord = 0;
  int32_t FRunLast = 0;  // the staged run's last record; 0: none
};

}  // namespace

// ---------------------------------------------------------------------------
// TFilterIndex

bool TFilterCacheCursor::TryReadLockTable() { return TCursorFilters::CheckForChange(FCursor); }

int32_t TFilterCacheCursor::RecordReadAheadCount(uint8_t direction, int32_t limit) {
  return FCursor.RecordReadAheadCount(direction, limit);
}

int32_t TFilterCacheCursor::BlobReadAheadCount() { return FCursor.BlobReadAheadCount(); }

void TFilterCacheCursor::LogMessage(std::string_view text) { FCursor.LogMessage(text); }

TFilterIndex::TFilterIndex(TDataCursor& cursor)
    : FCursor(cursor),
      FCacheCursor(cursor),
      FPages(*cursor.DataTable(), &FCacheCursor, CursorNames(cursor)) {
  FTree = std::make_unique<TIndexTree>(FPages, cursor.DataTable()->IndexPageSize());
}

void TFilterIndex::SelectIndexPos(uint8_t indexPos) {
  if (FKeys != nullptr && FPages.IndexPos() == indexPos) return;
  FPages.SelectIndexPos(indexPos);
  FTree->ForgetCurrentPage();
  FTree->FCurrentPage.Initialize(FPages.KeyLayout());
  FKeys = std::make_unique<TFilterKeyRanges>(FPages.Definition(), indexPos,
                                             FCursor.DataTable()->Fields(),
                                             FCursor.DataTable()->LocaleID());
}

bool TFilterIndex::ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive,
                                          bool anyIndex) {
  TCursorTable& table = *FCursor.DataTable();
  const std::span<const TFieldDefinition> fields = table.Fields();
  int best = -1;
  uint16_t bestSize = 0;
  for (int pos = 0; pos <= table.IndexCount(); ++pos) {
    const TIndexDefinition& index = table.GetIndexDefinition(static_cast<uint8_t>(pos));
    if (index.KeyFieldCount == 0 || index.KeyFields[0] != fieldNum) continue;
    const bool isString = fieldNum >= 1 && fieldNum <= fields.size() &&
                          fields[fieldNum - 1].DataType == DATATYPE_STRING;
    if (!anyIndex && isString && index.KeyCaseInsensitive != isCaseInsensitive) continue;
    if (best < 0 || index.KeySize < bestSize) {
      best = pos;
      bestSize = index.KeySize;
    }
  }
  if (best < 0) return false;
  SelectIndexPos(static_cast<uint8_t>(best));
  return true;
}

void TFilterIndex::BuildRangeBitmap(const uint8_t* beginKey, const uint8_t* endKey,
                                    TDataBitmap& bitmap) {
  // A leaf that stays empty is damage, not another process's change: the
  // retries are bounded.
  FTree->RetryBounded([&] { return FKeys->BuildRangeBitmap(*FTree, beginKey, endKey, bitmap); });
}

void TFilterIndex::CollectRangeRecords(const uint8_t* beginKey, const uint8_t* endKey,
                                       size_t limit, std::vector<int32_t>& records) {
  const int32_t used = FCursor.DataTable()->PhysicalRecordsUsed();
  FTree->RetryBounded(
      [&] { return FKeys->CollectRangeRecords(*FTree, beginKey, endKey, used, limit, records); });
}

int32_t TFilterIndex::CountKeysInRange(const uint8_t* beginKey, const uint8_t* endKey) {
  int32_t count = 0;
  FTree->RetryBounded([&] { return FKeys->CountKeysInRange(*FTree, beginKey, endKey, count); });
  return count;
}

// ---------------------------------------------------------------------------
// TCursorFilters: the list

TCursorFilters::TCursorFilters(TDataCursor& cursor) : FCursor(cursor), FIndex(cursor) {}

TCursorFilters::~TCursorFilters() { FreeAllFilters(); }

AnsiString TCursorFilters::TableName() const { return FCursor.TableName(); }

void TCursorPartDeleter::operator()(TCursorFilters* part) const noexcept { delete part; }

int32_t TCursorFilters::FreeHandle() const {
  for (int32_t handle = 1;; ++handle) {
    const bool used = std::any_of(FFilters.begin(), FFilters.end(),
                                  [&](const auto& f) { return f->Handle() == handle; });
    if (!used) return handle;
  }
}

bool TCursorFilters::VerifyFilterField(void* self, TExpToken& token) {
  auto& filters = *static_cast<TCursorFilters*>(self);
  const std::span<const TFieldDefinition> fields = filters.FCursor.DataTable()->Fields();
  for (const TFieldDefinition& field : fields) {
    if (!rtl::SameTextMbcs(field.FieldName, token.FieldName())) continue;
    token.SetFieldNumber(field.FieldNum);
    token.SetDataType(field.DataType);
    token.SetSubType(field.SubType);
    token.SetDataSize(field.DataSize);
    token.SetDataDecimals(field.DataDecimals);
    token.SetSourceAlias({});
    return true;
  }
  return false;
}

TExpTreePtr TCursorFilters::ParseFilterExpression(std::string_view text, bool caseInsensitive,
                                                  bool noPartialMatch) {
  if (FParser == nullptr) FParser = std::make_unique<TExpressionParser>(&FCursor);
  if (FVerifier == nullptr) FVerifier = std::make_unique<TExpressionVerifier>(&FCursor);
  for (TExpErrorSettingsOwner* settings : {static_cast<TExpErrorSettingsOwner*>(FParser.get()),
                                           static_cast<TExpErrorSettingsOwner*>(FVerifier.get())}) {
    settings->SetErrorCode(KORVAL_INVALIDFILTER);
    settings->SetErrorDBName(FCursor.Naming().GetProperDataDirectoryName());
    settings->SetErrorTableName(FCursor.Naming().GetProperTableName());
    settings->SetErrorContext("filter expression");
  }
  TExpTreePtr tree = FParser->ParseCompleteExpression(text, {pmAllowExtPredicates});
  FVerifier->SetFieldCallback(this, &TCursorFilters::VerifyFilterField);
  FVerifier->VerifyExpression(tree.get(), true, false);
  if (tree->DataType() != DATATYPE_BOOLEAN)
    FCursor.Guards().CheckError(KORVAL_INVALIDFILTER,
                                "filter expression must be a boolean expression");
  OrientFilterComparison(tree.get());
  TExpEvaluationContext context;
  context.FieldValues = this;
  context.LocaleID = LocaleID();
  TExpTreePtr prepared = BuildOptimizedExpression(
      *tree, context, TExpOptimizeOptions{caseInsensitive, noPartialMatch});
  if (prepared == nullptr)
    FCursor.Guards().CheckError(KORVAL_INVALIDFILTER,
                                "filter expression must be a boolean expression");
  return prepared;
}

int32_t TCursorFilters::AddFilter(const TFilterRequest& request) {
  if (FFilters.size() >= MAX_CURSOR_FILTERS) FCursor.Guards().CheckError(KORVAL_INTERNALLIMIT);
  // The request as the filter takes it: a text's parsed tree, owned.
  TFilterRequest resolved = request;
  TExpTreePtr parsed;
  if (!request.FilterExpr.empty()) {
    parsed =
        ParseFilterExpression(request.FilterExpr, request.CaseInsensitive, request.NoPartialMatch);
    resolved.NextToken = parsed.get();
    resolved.FreeTokens = true;
  } else if (request.NextToken == nullptr && request.FilterCallback == nullptr) {
    FCursor.Guards().CheckError(KORVAL_INVALIDFILTER, "invalid filter specified");
  }
  const int32_t handle = FreeHandle();
  auto filter = std::make_unique<TFilter>(*this, handle, resolved);
  if (request.FilterCallback == nullptr) (void)parsed.release();  // the filter owns the tree now
  InsertFilter(std::move(filter));
  return handle;
}

void TCursorFilters::InsertFilter(std::unique_ptr<TFilter> filter) {
  // Plain filters go before the first one that starts from earlier
  // results, so every group keeps its order of addition.
  auto at = FFilters.end();
  if (!filter->UseExistingBitmaps())
    at = std::find_if(FFilters.begin(), FFilters.end(),
                      [](const auto& f) { return f->UseExistingBitmaps(); });
  FFilters.insert(at, std::move(filter));
}

TFilter& TCursorFilters::FindFilter(int32_t filterHandle) const {
  for (const auto& filter : FFilters)
    if (filter->Handle() == filterHandle) return *filter;
  FCursor.Guards().CheckError(KORVAL_NOSUCHFILTER);
  throw std::logic_error("unreachable");
}

void TCursorFilters::FreeAllFilters() noexcept {
  // First to last, as they were placed.
  while (!FFilters.empty()) FFilters.erase(FFilters.begin());
  ForgetKeptRecords();
  std::vector<int32_t>().swap(FKept.Numbers);
  FKept.Bytes = TLargeBlock();
  FFilterBitmap.SetBitCount(0);
  FFilterRecordCount = 0;
}

void TCursorFilters::DropFilter(int32_t filterHandle) {
  if (filterHandle == 0) {
    FreeAllFilters();
  } else {
    TFilter& filter = FindFilter(filterHandle);
    FFilters.erase(std::find_if(FFilters.begin(), FFilters.end(),
                                [&](const auto& f) { return f.get() == &filter; }));
  }
  CountFilterRecords();
}

void TCursorFilters::SetActive(int32_t filterHandle, bool active) {
  const auto set = [&](TFilter& filter) { active ? filter.Activate() : filter.Deactivate(); };
  if (filterHandle != 0)
    set(FindFilter(filterHandle));
  else
    for (auto& filter : FFilters) set(*filter);
}

void TCursorFilters::ActivateFilter(int32_t filterHandle) {
  SetActive(filterHandle, true);
  const auto start = std::chrono::steady_clock::now();
  if (filterHandle != 0)
    EvaluateFilter(FindFilter(filterHandle));
  else
    EvaluateFilters();
  FFilterExecutionTime =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CountFilterRecords();
}

void TCursorFilters::DeactivateFilter(int32_t filterHandle) {
  SetActive(filterHandle, false);
  CountFilterRecords();
}

void TCursorFilters::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer,
                                 TExpFieldValues* fieldValues, int32_t localeID) {
  TFilter& filter = FindFilter(filterHandle);
  filter.ResetFilterExpression(recordBuffer, fieldValues, localeID);
  EvaluateFilter(filter);
  CountFilterRecords();
}

bool TCursorFilters::AnyActive() const noexcept {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); });
}

bool TCursorFilters::HasActiveCallbackFilter() const noexcept {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const auto& f) { return f->IsActive() && f->IsCallbackFilter(); });
}

TOptimizeLevel TCursorFilters::GetFilterOptimizeLevel() const noexcept {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i)
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
  return level;
}

// ---------------------------------------------------------------------------
// Evaluation and counts

int32_t TCursorFilters::PhysicalRecordsUsed() const {
  return std::max(FCursor.DataTable()->PhysicalRecordsUsed(), 0);
}

uint16_t TCursorFilters::PhysicalRecordSize() const {
  return FCursor.Definitions().GetPhysicalRecordSize();
}

int32_t TCursorFilters::LocaleID() const { return FCursor.DataTable()->LocaleID(); }

const TFieldDefinition* TCursorFilters::PhysicalField(uint16_t fieldNum) const {
  const std::span<const TFieldDefinition> fields = FCursor.DataTable()->Fields();
  if (fieldNum == 0 || fieldNum > fields.size()) return nullptr;
  return &fields[fieldNum - 1];
}

const TDataBitmap& TCursorFilters::LiveRecords() {
  if (!FLiveValid) {
    // Every live record has a key in the primary index.
    FLiveRecords.SetBitCount(PhysicalRecordsUsed());
    FIndex.SelectIndexPos(PRIMARY_INDEX_POS);
    TKeyBuffer begin{};
    TKeyBuffer end{};
    FIndex.Keys().SetLowestKey(begin.data());
    FIndex.Keys().SetHighestKey(end.data());
    FIndex.BuildRangeBitmap(begin.data(), end.data(), FLiveRecords);
    FLiveValid = true;
  }
  return FLiveRecords;
}

void TCursorFilters::ClearDeletedBits(TDataBitmap& bitmap) { bitmap.AndBits(LiveRecords()); }

void TCursorFilters::EvaluateFilter(TFilter& filter) {
  if (!filter.IsActive()) return;
  const int32_t used = PhysicalRecordsUsed();
  FFilterBitmap.SetBitCount(used);
  filter.Bitmap().SetBitCount(used);
  if (used <= 0) return;
  FLiveValid = false;
  struct TLiveReset {
    bool& Valid;
    ~TLiveReset() { Valid = false; }
  } reset{FLiveValid};
  filter.Bitmap().SetBits();
  TExpOperator upper = eoNOTDEFINED;
  if (filter.OptimizeLevel() != olFull && filter.UseExistingBitmaps()) {
    bool first = true;
    for (const auto& earlier : FFilters) {
      if (earlier.get() == &filter) break;
      if (!earlier->IsActive()) continue;
      if (first)
        filter.Bitmap().Assign(earlier->Bitmap());
      else
        filter.Bitmap().AndBits(earlier->Bitmap());
      first = false;
      upper = eoAND;
    }
  }
  filter.Update(upper);
}

void TCursorFilters::EvaluateFilters() {
  for (auto& filter : FFilters) EvaluateFilter(*filter);
}

void TCursorFilters::CountFilterRecords() {
  const int32_t used = PhysicalRecordsUsed();
  FFilterBitmap.SetBitCount(used);
  if (used <= 0) {
    FFilterRecordCount = 0;
    return;
  }
  // What the active filters all keep (the first one's bitmap is copied over
  // every word), or every record.
  bool any = false;
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    filter->Bitmap().SetBitCount(used);
    if (!any)
      FFilterBitmap.Assign(filter->Bitmap());
    else
      FFilterBitmap.AndBits(filter->Bitmap());
    any = true;
  }
  if (!any) FFilterBitmap.SetBits();
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
}

void TCursorFilters::RangeBitmap(uint8_t indexPos, const uint8_t* beginKey, const uint8_t* endKey,
                                 TDataBitmap& bitmap) {
  FIndex.SelectIndexPos(indexPos);
  FIndex.BuildRangeBitmap(beginKey, endKey, bitmap);
}

int32_t TCursorFilters::CountKeptRecords(uint8_t indexPos, const uint8_t* beginKey,
                                         const uint8_t* endKey, const TDataBitmap& kept) {
  FIndex.SelectIndexPos(indexPos);
  TKeyBuffer begin{};
  TKeyBuffer end{};
  const size_t length = FIndex.Keys().KeySize();
  if (beginKey != nullptr)
    std::memcpy(begin.data(), beginKey, length);
  else
    FIndex.Keys().SetLowestKey(begin.data());
  if (endKey != nullptr)
    std::memcpy(end.data(), endKey, length);
  else
    FIndex.Keys().SetHighestKey(end.data());
  FCountBitmap.SetBitCount(kept.BitCount());
  FIndex.BuildRangeBitmap(begin.data(), end.data(), FCountBitmap);
  FCountBitmap.AndBits(kept);
  return FCountBitmap.TotalBitsSet();
}

bool TCursorFilters::VerifyRecordInFilters(int32_t recordNumber, const uint8_t* recordBuffer) {
  // A record written: what a scan kept is the table's past (the stamps
  // would tell too; this is sooner).
  ForgetKeptRecords();
  if (PhysicalRecordsUsed() <= 0) return false;
  if (GetRecordStatus(recordBuffer) == RECORD_DELETED) {
    DeleteRecordFromFilters(recordNumber);
    return false;
  }
  bool passes = true;
  for (auto& filter : FFilters)
    if (filter->IsActive()) passes = filter->VerifyRecord(recordNumber, recordBuffer) && passes;
  CountFilterRecords();
  return passes;
}

void TCursorFilters::UpdateRecordInFilters(int32_t recordNumber, const uint8_t* recordBuffer) {
  VerifyRecordInFilters(recordNumber, recordBuffer);
}

void TCursorFilters::DeleteRecordFromFilters(int32_t recordNumber) {
  ForgetKeptRecords();
  for (auto& filter : FFilters)
    if (filter->IsActive()) filter->DeleteRecord(recordNumber);
  CountFilterRecords();
}

// ---------------------------------------------------------------------------
// Records a scan kept

bool TCursorFilters::CheckForChange(TDataCursor& cursor) {
  return !cursor.State().FReadLockHeld && cursor.TryReadLockTable();
}

void TCursorFilters::ForgetKeptRecords() noexcept {
  FKept.Valid = false;
  FKept.Numbers.clear();
  FKept.Next = 0;
  FKept.CheckedFirst = FKept.CheckedEnd = 0;
}

bool TCursorFilters::TakeValidKeptRecord(int32_t number, uint8_t* dest) {
  const TCursorTable* table = FCursor.DataTable();
  if (table != FKept.Table || FCursor.State().FTableChangesSeen != FKept.ChangesSeen ||
      table->InTransaction() || table->RecordLength() != FKept.Length ||
      !(table->UpdateStamps() == FKept.Stamps)) {
    ForgetKeptRecords();
    return false;
  }
  const std::vector<int32_t>& numbers = FKept.Numbers;
  size_t at = FKept.Next;
  if (at >= numbers.size() || numbers[at] != number) {
    at = static_cast<size_t>(std::lower_bound(numbers.begin(), numbers.end(), number) -
                             numbers.begin());
    if (at == numbers.size() || numbers[at] != number) return false;
  }
  // A read of the file checks for other processes' changes before its run
  // of records (up to a staging window from the first); a kept record is
  // taken after the same check, made again for any record outside the
  // window of the last one.
  if (number < FKept.CheckedFirst || number >= FKept.CheckedEnd) {
    if (!FCursor.State().FDataDirectory.StrictChangeDetection() && CheckForChange(FCursor)) {
      ForgetKeptRecords();
      return false;
    }
    FKept.CheckedFirst = number;
    FKept.CheckedEnd =
        number + static_cast<int32_t>(std::max<size_t>(1, SCAN_RUN_BYTES / FKept.Length));
  }
  std::memcpy(dest, FKept.Bytes.Data() + at * FKept.Length, FKept.Length);
  FKept.Next = at + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Records

void TCursorFilters::ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) {
  if (token.DataSource() == nullptr) token.SetDataSource(this);
  const TFieldDefinition* field = PhysicalField(token.FieldNumber());
  if (field == nullptr || recordBuffer == nullptr) {
    token.SetIsNull(true);
    return;
  }
  if (field->DataType == DATATYPE_BLOB) {
    // BLOB contents are read whole through a system BLOB of the record.
    ReadBlobIntoToken(FCursor, *field, recordBuffer, token);
    return;
  }
  ReadStoredField(field, recordBuffer, token);
}

void TCursorFilters::ReadStoredField(const TFieldDefinition* field, const uint8_t* recordBuffer,
                                     TExpToken& token) {
  bool isBlank = true;
  if (token.ValueBufferSize() < field->DataSize + 1) token.SetDataSize(field->DataSize + 1);
  korval::ReadFieldValue(*field, recordBuffer, isBlank, token.Value());
  if (field->DataType == DATATYPE_STRING) {
    const size_t length = strnlen(reinterpret_cast<const char*>(token.Value()), field->DataSize);
    token.SetDataSize(static_cast<int32_t>(length + 1));
    token.Value()[length] = 0;
  } else {
    token.SetDataSize(field->DataSize);
  }
  token.SetIsNull(isBlank);
}

// A stored text field's text (up to its first zero byte) and, returned,
// its NULL flag: what ReadStoredField puts in a token, read in place.
bool TCursorFilters::StoredText(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                std::string_view& text) {
  const bool pseudo = IsPseudoField(field);
  const char* value = reinterpret_cast<const char*>(recordBuffer + field.Offset + (pseudo ? 0 : 1));
  text = std::string_view(value, strnlen(value, field.DataSize));
  return !pseudo && recordBuffer[field.Offset] == 0;
}

// A stored float, integer, date or time field that is not NULL, as the
// double it equals exactly (an integer within ±2^53); false for any other.
bool TCursorFilters::StoredNumber(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                  double& number) {
  constexpr int64_t EXACT = int64_t{1} << 53;
  if (IsPseudoField(field) || recordBuffer[field.Offset] == 0) return false;
  const uint8_t* value = recordBuffer + field.Offset + 1;
  switch (field.DataType) {
    case DATATYPE_FLOAT: {
      const uint64_t bits = DecodeFixed64(value);
      std::memcpy(&number, &bits, sizeof number);
      return true;
    }
    case DATATYPE_INTEGER:
    case DATATYPE_DATE:
    case DATATYPE_TIME:
      number = static_cast<int32_t>(DecodeFixed32(value));
      return true;
    case DATATYPE_SMALLINT:
      number = static_cast<int16_t>(DecodeFixed16(value));
      return true;
    case DATATYPE_WORD:
      number = DecodeFixed16(value);
      return true;
    case DATATYPE_LARGEINT: {
      const int64_t n = static_cast<int64_t>(DecodeFixed64(value));
      if (n < -EXACT || n > EXACT) return false;
      number = static_cast<double>(n);
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Texts

const TTextSplitter* TCursorFilters::TextSplitter() {
  TCursorTable& table = *FCursor.DataTable();
  const TIndexDefinition& definition = table.GetIndexDefinition(FULLTEXT_INDEX_POS);
  if (TextIndexFields(definition).empty()) return nullptr;
  if (FTextSplitter == nullptr || !(FTextDefinition == definition)) {
    TIndexFile* file = table.SharedIndexFile();
    const TTextIndexParams params =
        file != nullptr ? ReadTextIndexParams(*file) : DefaultTextIndexParams();
    FTextSplitter =
        std::make_unique<TTextSplitter>(params, table.LocaleID(), nullptr, FCursor.TableName());
    FTextDefinition = definition;
  }
  return FTextSplitter.get();
}

std::optional<std::vector<int32_t>> TCursorFilters::SearchTextIndex(const TFieldDefinition& field,
                                                                    std::string_view searchText) {
  const TTextSplitter* splitter = TextSplitter();
  if (splitter == nullptr) return std::vector<int32_t>{};
  FIndex.SelectIndexPos(FULLTEXT_INDEX_POS);
  TCursorTable& table = *FCursor.DataTable();
  TTextIndex index(FIndex.Tree(), *splitter, table.GetIndexDefinition(FULLTEXT_INDEX_POS),
                   table.Fields());
  return index.SearchRecords(field.FieldNum, field.FieldName, searchText);
}

void TCursorFilters::ForgetDataSource(TExpToken* tree) noexcept {
  if (tree == nullptr) return;
  if (tree->DataSource() == static_cast<TExpDataSource*>(this)) tree->SetDataSource(nullptr);
  ForgetDataSource(tree->LeftExpToken());
  ForgetDataSource(tree->RightExpToken());
  for (TExpToken* argument : tree->ArgumentExpTokens()) ForgetDataSource(argument);
}

int32_t TCursorFilters::LastAutoIncValue() { return FCursor.DataTable()->Counters().LastAutoIncID; }

bool TCursorFilters::TextSearch(uint16_t, const AnsiString& fieldName, std::string_view searchWords,
                                std::string_view valueWords) {
  const TTextSplitter* splitter = TextSplitter();
  return splitter != nullptr && splitter->TextSearch(fieldName, searchWords, valueWords);
}

uint32_t TCursorFilters::TextOccurs(uint16_t, const AnsiString& fieldName,
                                    std::string_view searchWords, std::string_view valueWords) {
  const TTextSplitter* splitter = TextSplitter();
  return splitter != nullptr ? splitter->TextOccurs(fieldName, searchWords, valueWords) : 0;
}

bool TCursorFilters::EvaluateFilterRecord(const uint8_t* recordBuffer, int32_t recordNumber,
                                          pFilterFunction callback, void* clientData,
                                          TExpToken* node) {
  if (callback != nullptr)
    return callback(clientData, &FCursor, FCursor.RecordSize(), recordBuffer, recordNumber);
  EvaluateExpression(*node, recordBuffer, this, LocaleID());
  return ReadWord(*node) != 0;
}

// A tree of comparisons of stored fields (no BLOB) with constants and LIKE
// of a stored field with a constant pattern, joined by AND and OR, is
// tested on the record's bytes by the evaluator's own operators without its
// walk: the same answers, field by field.
bool TCursorFilters::DirectlyTestable(const TExpToken& node) const {
  const TExpOperator op = node.TokenOperator();
  const auto storedField = [this](const TExpToken* t) {
    if (t == nullptr || t->TokenType() != etFIELD) return false;
    const TFieldDefinition* field = PhysicalField(t->FieldNumber());
    return field != nullptr && field->DataType != DATATYPE_BLOB;
  };
  const auto constant = [](const TExpToken* t) {
    return t != nullptr && t->TokenType() == etCONST;
  };
  if (node.TokenType() == etEXTBINARY && (op == eoLIKE || op == eoNOTLIKE)) {
    // The escape is never evaluated: a constant or none.
    const int32_t count = node.ArgumentCount();
    return (count == 2 || (count == 3 && constant(node.GetArgumentExpToken(2)))) &&
           storedField(node.GetArgumentExpToken(0)) && constant(node.GetArgumentExpToken(1));
  }
  const TExpToken* l = node.LeftExpToken();
  const TExpToken* r = node.RightExpToken();
  if (l == nullptr || r == nullptr) return false;
  if (node.TokenType() == etBINARY && (op == eoAND || op == eoOR))
    return DirectlyTestable(*l) && DirectlyTestable(*r);
  if ((node.TokenType() != etBINARY && node.TokenType() != etCOMPARE) ||
      !(op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE))
    return false;
  return storedField(l) && constant(r);
}

// The field of a comparison of a stored float or integer with a float or
// integer constant that is exactly a double, or of a stored date or time
// with a constant of its type, and that constant; nullptr for any other
// node. A non-NULL value of the field compares in doubles.
const TFieldDefinition* TCursorFilters::NumberLeaf(const TExpToken& node,
                                                   std::span<const TFieldDefinition> fields,
                                                   double& constant) {
  const TExpToken* l = node.LeftExpToken();
  const TExpToken* r = node.RightExpToken();
  const TExpOperator op = node.TokenOperator();
  if (l == nullptr || r == nullptr || op == eoAND || op == eoOR || op == eoLIKE ||
      op == eoNOTLIKE || l->TokenType() != etFIELD || r->IsNull())
    return nullptr;
  const TFieldDefinition& field = fields[l->FieldNumber() - 1];
  if (l->DataType() != field.DataType || IsExpTextType(field.DataType)) return nullptr;
  if (field.DataType == DATATYPE_DATE || field.DataType == DATATYPE_TIME) {
    // Day numbers and times of day order only against their own type.
    if (r->DataType() != field.DataType) return nullptr;
    constant = ReadInt32(*r);
    return &field;
  }
  return ExactDouble(*r, constant) ? &field : nullptr;
}

bool TCursorFilters::TestDirectly(TExpToken& node, const uint8_t* recordBuffer,
                                  std::span<const TFieldDefinition> fields, int32_t localeID) {
  const TExpOperator op = node.TokenOperator();
  if (op == eoLIKE || op == eoNOTLIKE) {
    TExpToken& value = *node.GetArgumentExpToken(0);
    const TFieldDefinition& field = fields[value.FieldNumber() - 1];
    const TExpToken& pattern = *node.GetArgumentExpToken(1);
    const TExpToken* escape = node.GetArgumentExpToken(2);
    bool match;
    if (field.DataType == DATATYPE_STRING) {
      std::string_view text;
      const bool isNull = StoredText(field, recordBuffer, text);
      match = TextMatchesLike(localeID, text, isNull, pattern, escape);
    } else {
      if (value.DataSource() == nullptr) value.SetDataSource(this);
      ReadStoredField(&field, recordBuffer, value);
      match = TokensMatchLike(localeID, value, pattern, escape);
    }
    return match != (op == eoNOTLIKE);
  }
  TExpToken& l = *node.LeftExpToken();
  TExpToken& r = *node.RightExpToken();
  if (op == eoAND || op == eoOR) {
    // As the evaluator: a left side that decides is the answer.
    const bool left = TestDirectly(l, recordBuffer, fields, localeID);
    return left != (op == eoAND) ? left : TestDirectly(r, recordBuffer, fields, localeID);
  }
  const TFieldDefinition& field = fields[l.FieldNumber() - 1];
  const bool prepared = node.TokenType() == etCOMPARE;
  const bool textCompare = prepared && IsExpTextType(l.DataType());
  // = and <> of two texts follow the prepared comparison's rules over the
  // whole texts, case-sensitive.
  const bool textEquality = !prepared && (op == eoEQ || op == eoNE) &&
                            IsExpTextType(l.DataType()) && IsExpTextType(r.DataType());
  if ((textCompare || textEquality) && field.DataType == DATATYPE_STRING) {
    // The text straight from the record: no copy into the field's token.
    std::string_view text;
    const bool isNull = StoredText(field, recordBuffer, text);
    return StringComparisonHolds(op, prepared ? node.CompareMode().PartialLength : 0,
                                 prepared && node.CompareMode().CaseInsensitive, text, isNull,
                                 TokenText(r), r.IsNull(), localeID);
  }
  double number = 0, constant = 0;
  if (NumberLeaf(node, fields, constant) != nullptr && StoredNumber(field, recordBuffer, number))
    return NumberComparisonHolds(op, number, constant);
  if (l.DataSource() == nullptr) l.SetDataSource(this);
  ReadStoredField(&field, recordBuffer, l);
  node.SetIsNull(false);
  if (textCompare)
    EvaluateStringComparison(op, node.CompareMode().PartialLength,
                             node.CompareMode().CaseInsensitive, l, r, node, localeID);
  else
    EvaluateBinaryOperator(op, l, r, node, localeID);
  return ReadBoolean(node);
}

size_t TCursorFilters::PrepareDirectSteps(TExpToken& node, std::span<const TFieldDefinition> fields,
                                          int32_t localeID, std::vector<TDirectStep>& steps) {
  TDirectStep step;
  step.Op = node.TokenOperator();
  step.Node = &node;
  if (step.Op == eoLIKE || step.Op == eoNOTLIKE) {
    steps.push_back(step);
    return steps.size() - 1;
  }
  TExpToken& l = *node.LeftExpToken();
  TExpToken& r = *node.RightExpToken();
  if (step.Op == eoAND || step.Op == eoOR) {
    step.Kind = step.Op == eoAND ? TDirectStep::TKind::And : TDirectStep::TKind::Or;
    step.Left = PrepareDirectSteps(l, fields, localeID, steps);
    step.Right = PrepareDirectSteps(r, fields, localeID, steps);
    steps.push_back(step);
    return steps.size() - 1;
  }
  // The text comparisons TestDirectly hands to StringComparisonHolds.
  const TFieldDefinition& field = fields[l.FieldNumber() - 1];
  const bool prepared = node.TokenType() == etCOMPARE;
  const bool textCompare = prepared && IsExpTextType(l.DataType());
  const bool textEquality = !prepared && (step.Op == eoEQ || step.Op == eoNE) &&
                            IsExpTextType(l.DataType()) && IsExpTextType(r.DataType());
  if (textCompare || textEquality) {
    if (field.DataType == DATATYPE_STRING && !IsPseudoField(field) && !r.IsNull() &&
        TextComparisonOnBytes(prepared ? node.CompareMode().PartialLength : 0,
                              prepared && node.CompareMode().CaseInsensitive, TokenText(r),
                              localeID, step.Text)) {
      step.Kind = TDirectStep::TKind::TextBytes;
      step.Field = &field;
    }
  } else if ((step.Field = NumberLeaf(node, fields, step.Constant)) != nullptr) {
    step.Kind = TDirectStep::TKind::Number;
    const uint8_t type = step.Field->DataType;
    if (!IsPseudoField(*step.Field) && type == DATATYPE_FLOAT)
      step.Form = TDirectStep::TForm::Float;
    else if (!IsPseudoField(*step.Field) &&
             (type == DATATYPE_INTEGER || type == DATATYPE_DATE || type == DATATYPE_TIME))
      step.Form = TDirectStep::TForm::Int32;
  }
  steps.push_back(step);
  return steps.size() - 1;
}

inline int TCursorFilters::TestDirectLeaf(const TDirectStep& step,
                                          const uint8_t* recordBuffer) noexcept {
  // A float that is not NULL, the commonest leaf of a scan, is tested here,
  // inline in the scan's loop; the rest below.
  if (step.Kind == TDirectStep::TKind::Number && step.Form == TDirectStep::TForm::Float &&
      recordBuffer[step.Field->Offset] != 0) {
    const uint64_t bits = DecodeFixed64(recordBuffer + step.Field->Offset + 1);
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return NumberComparisonHolds(step.Op, number, step.Constant);
  }
  return TestOtherDirectLeaf(step, recordBuffer);
}

int TCursorFilters::TestOtherDirectLeaf(const TDirectStep& step,
                                        const uint8_t* recordBuffer) noexcept {
  if (step.Kind == TDirectStep::TKind::Number) {
    // StoredNumber's reading, 32-bit integers, dates and times in place (a
    // float not NULL did not come here).
    const uint8_t* value = recordBuffer + step.Field->Offset;
    double number = 0;
    if (step.Form == TDirectStep::TForm::Int32 && value[0] != 0) {
      number = static_cast<int32_t>(DecodeFixed32(value + 1));
    } else if (!StoredNumber(*step.Field, recordBuffer, number)) {
      return -1;  // NULL
    }
    return NumberComparisonHolds(step.Op, number, step.Constant);
  }
  if (step.Kind == TDirectStep::TKind::TextBytes) {
    const TFieldDefinition& field = *step.Field;
    if (recordBuffer[field.Offset] == 0) return -1;  // NULL
    const auto* text = reinterpret_cast<const char*>(recordBuffer + field.Offset + 1);
    return step.Text.Equal(text, field.DataSize) != (step.Op == eoNE);
  }
  return -1;
}

// What TestDirectly answers for the step's node.
bool TCursorFilters::TestDirectSteps(const std::vector<TDirectStep>& steps, size_t index,
                                     const uint8_t* recordBuffer,
                                     std::span<const TFieldDefinition> fields, int32_t localeID) {
  const TDirectStep& step = steps[index];
  if (step.Kind == TDirectStep::TKind::And)
    return TestDirectSteps(steps, step.Left, recordBuffer, fields, localeID) &&
           TestDirectSteps(steps, step.Right, recordBuffer, fields, localeID);
  if (step.Kind == TDirectStep::TKind::Or)
    return TestDirectSteps(steps, step.Left, recordBuffer, fields, localeID) ||
           TestDirectSteps(steps, step.Right, recordBuffer, fields, localeID);
  const int answer = TestDirectLeaf(step, recordBuffer);
  return answer >= 0 ? answer != 0 : TestDirectly(*step.Node, recordBuffer, fields, localeID);
}

void TCursorFilters::ScanFilterRecords(TDataBitmap& bitmap, TExpToken* node,
                                       pFilterFunction callback, void* clientData,
                                       TExpOperator upper) {
  if (upper != eoAND) bitmap.SetBits();
  TScanReader reader(FCursor, bitmap);
  TCursorTable& table = *FCursor.DataTable();
  const size_t length = table.RecordLength();
  // The passing records are kept for a forward record-block read that
  // follows (TakeKeptRecord), up to SCAN_KEEP_BYTES, when the scan reads
  // what such a read would: the table's records outside a transaction,
  // for a cursor without cached updates. They count only when the scan
  // ends with the stamps and the count of changes found it began with (a
  // change found part-way leaves older records beside newer ones).
  ForgetKeptRecords();
  const bool keep = length > 0 && !table.InTransaction() && !FCursor.State().FMode.CachedUpdates;
  const TTableStamps stamps = table.UpdateStamps();
  const uint32_t changesSeen = FCursor.State().FTableChangesSeen;
  // The room for every record the scan may pass (its bitmap's set bits, up
  // to the bound) is taken before it starts, unfilled: the first write of
  // fresh memory costs a page fault a page, so a scan writes only the
  // pages of the records it keeps, each record once, on huge pages when
  // the room is that large. The room stays for the scans that follow.
  // Keeping records only spares the block read its reads: where the room
  // cannot be had, the scan keeps none.
  size_t keepLimit =
      keep ? std::min(SCAN_KEEP_BYTES / length, static_cast<size_t>(bitmap.TotalBitsSet())) : 0;
  if (FKept.Bytes.Size() < keepLimit * length) {
    FKept.Bytes = TLargeBlock();  // the old room goes first
    try {
      FKept.Bytes = TLargeBlock(keepLimit * length);
    } catch (const std::bad_alloc&) {
      keepLimit = 0;
    }
  }
  FKept.Numbers.reserve(keepLimit);
  const auto keepRecord = [&](int32_t n, const uint8_t* record) {
    const size_t kept = FKept.Numbers.size();
    if (kept >= keepLimit) return;
    std::memcpy(FKept.Bytes.Data() + kept * length, record, length);
    FKept.Numbers.push_back(n);
  };
  // The records are read in runs of neighbours (up to a staging window's
  // bytes, the records between the bitmap's bits included), each run with
  // one change check and without taking them into the cache, and tested in
  // the run's buffer.
  const int32_t runLimit =
      std::max<int32_t>(1, static_cast<int32_t>(SCAN_RUN_BYTES / std::max<size_t>(length, 1)));
  // The run's records lie packed; a record shorter than the cursor's
  // record size is tested from a slot of that size behind them.
  const size_t slot = std::max<size_t>(length, FCursor.RecordSize());
  const size_t runBytes = static_cast<size_t>(runLimit) * length;
  FScanRecord.assign(runBytes + slot, 0);
  uint8_t* const one = FScanRecord.data() + runBytes;
  const bool direct = callback == nullptr && node != nullptr && DirectlyTestable(*node);
  const std::span<const TFieldDefinition> fields = table.Fields();
  const int32_t localeID = LocaleID();
  // The tree's leaves take their fields and constants once for the scan.
  std::vector<TDirectStep> steps;
  const size_t root = direct ? PrepareDirectSteps(*node, fields, localeID, steps) : 0;
  const bool leafRoot = direct && (steps[root].Kind == TDirectStep::TKind::Number ||
                                   steps[root].Kind == TDirectStep::TKind::TextBytes);
  const auto passesDirectly = [&](const uint8_t* record) {
    // A tree of one leaf (the commonest filter) answers without the walk.
    int answer = GetRecordStatus(record) == RECORD_DELETED ? 0
                 : leafRoot                                ? TestDirectLeaf(steps[root], record)
                                                           : -1;
    if (answer < 0) answer = TestDirectSteps(steps, root, record, fields, localeID);
    return answer != 0;
  };
  // Records first … last lying `stride` bytes apart from `record`, tested
  // directly. A float compared with a constant (the commonest filter) has a
  // loop of its own for each operator, with the constant, the field's place
  // and the comparison taken once; the loops answer as
  // NumberComparisonHolds (a NaN compares as equal), and NULL goes the
  // general way.
  const TDirectStep* floatLeaf =
      leafRoot && steps[root].Kind == TDirectStep::TKind::Number &&
              steps[root].Form == TDirectStep::TForm::Float
          ? &steps[root]
          : nullptr;
  const auto testStretch = [&](int32_t first, int32_t last, const uint8_t* record,
                               size_t stride) {
    const auto each = [&](auto passes) {
      for (int32_t k = first; k <= last; ++k, record += stride) {
        if (!bitmap.BitSet(k)) continue;
        if (passes(record))
          keepRecord(k, record);
        else
          bitmap.ClearBit(k);
      }
    };
    if (floatLeaf == nullptr) return each(passesDirectly);
    const size_t at = floatLeaf->Field->Offset;
    const double constant = floatLeaf->Constant;
    const auto compare = [&](auto holds) {
      each([&](const uint8_t* r) {
        if (r[RECORD_STATUS_OFFSET] == RECORD_DELETED) return false;
        if (r[at] == 0) return passesDirectly(r);
        const uint64_t bits = DecodeFixed64(r + at + 1);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return holds(value);
      });
    };
    switch (floatLeaf->Op) {
      case eoEQ:
        return compare([&](double v) { return !(v < constant) && !(v > constant); });
      case eoNE:
        return compare([&](double v) { return v < constant || v > constant; });
      case eoGT:
        return compare([&](double v) { return v > constant; });
      case eoLT:
        return compare([&](double v) { return v < constant; });
      case eoGE:
        return compare([&](double v) { return !(v < constant); });
      case eoLE:
        return compare([&](double v) { return !(v > constant); });
      default:
        return each(passesDirectly);
    }
  };
  const auto test = [&](int32_t n, uint8_t* record) {
    if (direct) {
      if (!passesDirectly(record))
        bitmap.ClearBit(n);
      else
        keepRecord(n, record);
      return;
    }
    if (record != one && slot > length)
      record = static_cast<uint8_t*>(std::memcpy(one, record, length));
    if (GetRecordStatus(record) == RECORD_DELETED) {
      bitmap.ClearBit(n);
      return;
    }
    bool passes = false;
    try {
      passes = EvaluateFilterRecord(record, n, callback, clientData, node);
    } catch (const EKORVALEngineError& e) {
      if (e.ErrorCode() != KORVAL_KEYORRECDELETED) throw;
    }
    if (!passes)
      bitmap.ClearBit(n);
    else
      keepRecord(n, record);
  };
  // A direct test reads nothing but the record's bytes, so it takes them
  // where the data file staged them: a read of the first record past the
  // last view makes the change check and stages the run (or finds it staged
  // and trusts it), and a view of the staged bytes lasts while nothing lists
  // or unlists a block of the table's cache, which the tests never do.
  // Answers the last record tested: the view's last within the run; n when
  // the read found n where no view shows it (a cached block, a table whose
  // reads go through its cache), tested from the copy read, the rest of the
  // run to be copied (copyRest); n - 1 when the read found a change.
  TStagedBlocks view;
  const auto testStaged = [&](int32_t n, int32_t last, bool& copyRest) {
    if (!view.Holds(n)) {
      reader.SetStagedRun(n, last);
      if (!table.GetRecords(&reader, n, 1, one)) return n - 1;
      view = table.StagedRecords(n);
      if (!view.Holds(n)) {
        copyRest = true;
        test(n, one);
        return n;
      }
    }
    const int32_t end = std::min(last, view.First + view.Count - 1);
    testStretch(n, end, view.Block(n), view.Stride);
    return end;
  };
  int32_t n = 0;
  while (bitmap.NextBitSet(n)) {
    // The run ends at the last set bit within the limit.
    const int32_t last = LastSetBitWithin(bitmap, n, runLimit);
    if (direct) {
      bool copyRest = false;
      const int32_t tested = testStaged(n, last, copyRest);
      if (tested >= n) {
        // What the view did not hold is the next run's.
        n = tested;
        if (!copyRest || n == last) continue;
        if (!bitmap.NextBitSet(n)) break;
      }
    }
    const int32_t count = last - n + 1;
    reader.SetRecord(n);
    const bool read = table.GetRecords(&reader, n, count, FScanRecord.data()) ||
                      table.GetRecords(&reader, n, count, FScanRecord.data());
    if (!read) {
      // Record by record; a read that meets another process's change is
      // made again once.
      for (int32_t k = n; k <= last; ++k) {
        if (!bitmap.BitSet(k)) continue;
        reader.SetRecord(k);
        const std::span<uint8_t> record(one, length);
        if (!table.GetRecord(&reader, k, true, DirectionForward, record) &&
            !table.GetRecord(&reader, k, true, DirectionForward, record)) {
          bitmap.ClearBit(k);
          continue;
        }
        test(k, one);
      }
    } else if (direct) {
      // The run's records tested in place, the loop free of the callback
      // path's branches.
      testStretch(n, last, FScanRecord.data(), length);
    } else {
      for (int32_t k = n; k <= last; ++k)
        if (bitmap.BitSet(k)) test(k, FScanRecord.data() + static_cast<size_t>(k - n) * length);
    }
    n = last;
  }
  if (keep && FCursor.State().FTableChangesSeen == changesSeen && table.UpdateStamps() == stamps) {
    FKept.Length = length;
    FKept.Table = &table;
    FKept.Stamps = stamps;
    FKept.ChangesSeen = changesSeen;
    FKept.Valid = true;
  } else {
    ForgetKeptRecords();
  }
}

bool TCursorFilters::KeysConstant(const TFieldDefinition& field, const TExpToken* constant) {
  if (constant == nullptr || constant->IsNull()) return true;
  if (field.DataType == DATATYPE_STRING)
    // A text longer than any stored value keys as none of them does.
    return IsExpTextType(constant->DataType()) && TokenText(*constant).size() < field.DataSize;
  return constant->DataType() == field.DataType && field.DataType != DATATYPE_BCD &&
         field.DataType != DATATYPE_BYTES && field.DataType != DATATYPE_VARBYTES &&
         field.DataType != DATATYPE_BLOB && !constant->InvalidValue();
}

bool TCursorFilters::ConstantKey(const TFieldDefinition& field, const TExpToken* constant,
                                 uint8_t* key) {
  // Every use of the key reads the current index's width of it, no more.
  std::memset(key, 0, FIndex.Keys().KeySize());
  if (!KeysConstant(field, constant)) return false;
  if (constant == nullptr || constant->IsNull()) return true;
  std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 8) + 1, 0);
  if (field.DataType == DATATYPE_STRING) {
    const std::string_view text = TokenText(*constant);
    std::memcpy(value.data(), text.data(), text.size());
  } else {
    std::memcpy(value.data(), constant->Value(),
                std::min<size_t>(field.DataSize, constant->ValueBufferSize()));
  }
  key[0] = 1;
  BuildFieldKeyValue(field, value.data(), key, FIndex.Definition().KeyCaseInsensitive, LocaleID());
  return true;
}

}  // namespace korval
