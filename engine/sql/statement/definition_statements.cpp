// The table statements: definitions built from the parse elements, work
// handed to the maintenance and transfer calls.

#include "engine/sql/statement/definition_statements.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/core/cursor_mode.h"
#include "engine/cursor/core/cursor_naming.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/index_maintenance.h"
#include "engine/cursor/maintenance/table_rebuild.h"
#include "engine/cursor/maintenance/table_upgrade.h"
#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/transfer/text_transfer.h"
#include "engine/expr/front/exp_checker.h"
#include "engine/sql/statement/data_query.h"
#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/errors/error_record.h"

namespace korval {

namespace {

// Index slots: the primary index and 30 secondary ones (31 is the text
// index). Columns of one table.
constexpr size_t MAX_INDEX_ENTRIES = 31;
// CREATE TABLE checks this against the whole column list at once. ALTER TABLE checks it before
// each ADD item, so at 1024 columns a further ADD is refused, unless a DROP earlier in the same
// statement has freed a place.
constexpr size_t MAX_COLUMNS = 1024;

// The column definition of a CREATE TABLE column or an ADD item.
TFieldDefinition FieldOf(const TCreateField& column, uint16_t number) {
  TFieldDefinition field;
  // The caller picks the number: CREATE TABLE counts from 1 in written order, ALTER TABLE goes on
  // above the highest number in use. Index keys refer to columns by this number.
  field.FieldNum = number;
  field.FieldName = column.FFieldName;
  field.Description = column.FDescription;
  field.DataType = column.FDataType;
  field.SubType = column.FSubType;
  field.Length = column.FLength;
  field.Decimals = column.FDecimals;
  field.Required = column.FRequired;
  field.CharCase = column.FCharCase;
  field.Minimum = column.FMinimumValue;
  field.Maximum = column.FMaximumValue;
  field.Default = column.FDefaultValue;
  field.Compression = column.FCompression;
  return field;
}

// A part the statement gives replaces the old one and marks the change.
template <typename TSlot, typename TValue>
void Take(bool given, TSlot& slot, const TValue& value, bool& altered) {
  // The flag is only ever raised here, never cleared, so one call can follow another on the same
  // flag. Values are not compared: giving a part its present value still counts as a change.
  if (!given) return;
  slot = value;
  altered = true;
}

// REDEFINE: each part the item gives replaces the column's.
void Redefine(TFieldDefinition& field, const TCreateField& item, bool& altered) {
  // DATATYPE_UNKNOWN stands for an item that gives no type. The four type parts move together, so
  // a new type never ends up with the length or decimals of the old one.
  if (item.FDataType != DATATYPE_UNKNOWN) {
    field.DataType = item.FDataType;
    field.SubType = item.FSubType;
    field.Length = item.FLength;
    field.Decimals = item.FDecimals;
    altered = true;
  }
  auto take = [&](bool given, auto& slot, const auto& value) { Take(given, slot, value, altered); };
  // A rename has no flag of its own; a non-empty new name is the sign. FieldNum stays as it was,
  // so index keys that hold the number still point at the renamed column.
  take(!item.FNewFieldName.empty(), field.FieldName, item.FNewFieldName);
  take(item.FDescriptionSet, field.Description, item.FDescription);
  take(item.FCharCaseSet, field.CharCase, item.FCharCase);
  take(item.FRequiredSet, field.Required, item.FRequired);
  take(item.FDefaultValueSet, field.Default, item.FDefaultValue);
  take(item.FMinimumValueSet, field.Minimum, item.FMinimumValue);
  take(item.FMaximumValueSet, field.Maximum, item.FMaximumValue);
  take(item.FCompressionSet, field.Compression, item.FCompression);
  field.ExpressionField = false;
}

// The result is an iterator into the caller's vector, so it must be found again or recomputed
// after an insert or erase there.
std::vector<TFieldDefinition>::iterator FindColumn(std::vector<TFieldDefinition>& fields,
                                                   std::string_view name) {
  return std::find_if(fields.begin(), fields.end(), [&](const TFieldDefinition& f) {
    return rtl::SameTextMbcs(f.FieldName, name);
  });
}

// Position p (1-based) of AT, or the end for none and for one beyond it.
size_t AtIndex(uint16_t atPos, size_t count) {
  // With a count of 5, AT 2 gives index 1, while 0 (no AT) and AT 9 both give 5, the end.
  return atPos >= 1 && atPos <= count ? atPos - 1u : count;
}

[[noreturn]] void RaiseLimit(int32_t code, const TQueryStatement& statement,
                             const AnsiString& table) {
  RaiseError(code, TErrorNames().Database(statement.Settings().DatabaseName).Table(table));
}

}  // namespace

TDefinitionStatement::TDefinitionStatement(TQueryStatement& statement, TCursorDirectory& directory)
    : FStatement(statement), FDirectory(directory) {}

TDefinitionStatement::~TDefinitionStatement() = default;

// Each call makes a new handle that the caller owns, and it comes back closed. Code that reads
// definitions, counts or index names has to call OpenCursor first; name, mode and callbacks are
// already in place by then.
std::unique_ptr<TDataCursor> TDefinitionStatement::TargetCursor(bool exclusive) const {
  auto cursor = std::make_unique<TDataCursor>(FDirectory);
  CheckLocalTableName(FStatement, FStatement.DataQuery()->FResultTableName);
  cursor->Naming().SetTableName(FStatement.DataQuery()->FResultTableName);
  cursor->Mode().Exclusive = exclusive;
  // The handle's callbacks go to the maintenance work as they are.
  const TStatementCallbacks& c = FStatement.Callbacks();
  cursor->Callbacks() = {c.SteppedProgress, c.Log, c.Progress, c.DataLost};
  return cursor;
}

// With a data directory the database is asked by table name; without one the test is to open the
// table. Any EKORVALEngineError from that open counts as "not there", while other exceptions pass
// through to the caller.
bool TDefinitionStatement::TargetExists() const {
  const auto cursor = TargetCursor(false);
  if (TDataDirectory* database = FDirectory.HookDataDirectory())
    return database->DataTableExists(cursor->TableName(), false, false);
  try {
    cursor->OpenCursor();
  } catch (const EKORVALEngineError&) {
    return false;
  }
  return true;
}

// The result is a row count for EMPTY TABLE, and for optimize, export and import whatever their
// call returns. The other kinds return 0, as does a statement that its IF clause turns into a
// no-op.
int32_t TDefinitionStatement::Execute() {
  const TDataQuery* query = FStatement.DataQuery();
  // The next line dereferences query, so this call has to leave by an exception.
  if (query == nullptr) FStatement.ExecuteError("The statement is not prepared");
  const uint8_t kind = query->QueryType();
  // These tests concern the table only. CREATE INDEX is left out because its IF NOT EXISTS is
  // about the index name, which ExecuteCreateIndex checks itself. DROP INDEX passes the table test
  // here and then tests the index in ExecuteDropIndex.
  if (kind == skCreateTable) {
    if (query->FOnlyIfNotExists && TargetExists()) return 0;
  } else if (kind != skCreateIndex && query->FOnlyIfExists && !TargetExists()) {
    return 0;
  }
  switch (kind) {
    case skCreateTable:
      ExecuteCreateTable();
      return 0;
    case skCreateIndex:
      ExecuteCreateIndex();
      return 0;
    case skAlterTable:
      ExecuteAlterTable();
      return 0;
    case skEmptyTable:
      return ExecuteEmptyTable();
    case skOptimizeTable: {
      const auto cursor = TargetCursor(true);
      return OptimizeTable(*cursor, query->FResultIndexName, query->FNoBackups);
    }
    case skExportTable:
    case skImportTable:
      return ExecuteTransfer(kind == skExportTable);
    case skVerifyTable: {
      const auto cursor = TargetCursor(true);
      VerifyTable(*cursor);
      return 0;
    }
    case skRepairTable: {
      const auto cursor = TargetCursor(true);
      RepairTable(*cursor, {.ForceIndexRebuild = query->FForceIndexRebuild});
      return 0;
    }
    case skUpgradeTable: {
      const auto cursor = TargetCursor(true);
      UpgradeTable(*cursor);
      return 0;
    }
    case skDropTable: {
      const auto cursor = TargetCursor(true);
      DeleteTable(*cursor);
      return 0;
    }
    case skRenameTable: {
      // TargetCursor checks only the present name, so the new one gets its own check, before any
      // cursor exists.
      CheckLocalTableName(FStatement, query->FNewResultTableName);
      const auto cursor = TargetCursor(true);
      RenameTable(*cursor, query->FNewResultTableName);
      return 0;
    }
    case skDropIndex:
      ExecuteDropIndex();
      return 0;
    default:
      FStatement.ExecuteError("The statement is not a table statement");
  }
}

// Turns the written column names into field numbers, looked up in the given list. That list must
// therefore be the one the index will live with: the new columns for CREATE TABLE, the edited ones
// for ALTER TABLE, the physical ones for CREATE INDEX.
TIndexDefinition TDefinitionStatement::IndexDefinitionOf(
    const TCreateIndex& index, const std::vector<TFieldDefinition>& fields) const {
  TIndexDefinition d;
  d.IndexName = index.FIndexName;
  d.KeyUnique = index.FUnique;
  d.KeyCaseInsensitive = index.FCaseInsensitive;
  d.KeyCompressionType = static_cast<uint8_t>(index.FCompressionLevel);
  d.NoKeyStatistics = index.FNoKeyStats;
  // The clamp bounds the loop below, which writes KeyFields and KeyDescendingFields by the same
  // index.
  d.KeyFieldCount = static_cast<uint8_t>(std::min(index.FFieldsList.size(), MAX_KEY_FIELDS));
  for (size_t i = 0; i < d.KeyFieldCount; ++i) {
    const TCreateIndexField& column = *index.FFieldsList[i];
    uint16_t number = 0;
    // The two built-in names are tried before the table's columns and map to fixed numbers, so
    // they need no entry in fields.
    if (rtl::SameTextMbcs(column.FFieldName, "RecordID")) {
      number = RECORDID_FIELD;
    } else if (rtl::SameTextMbcs(column.FFieldName, "RecordHash")) {
      number = RECORDHASH_FIELD;
    } else {
      const auto found = std::find_if(fields.begin(), fields.end(), [&](const TFieldDefinition& f) {
        return rtl::SameTextMbcs(f.FieldName, column.FFieldName);
      });
      if (found == fields.end())
        FStatement.DataQuery()->QueryStatement()->ExpressionVerifier().ExpectedExpressionError(
            column.FExpressionTokens.get(), "column name");
      // The key stores FieldNum, not the position. After ALTER TABLE puts a new column first in a
      // table numbered 1 to 3, that column sits at position 1 but has number 4, and 4 is what
      // belongs here.
      number = found->FieldNum;
    }
    d.KeyFields[i] = number;
    d.KeyDescendingFields[i] = column.FDescending;
    // One descending column is enough to set the flag for the whole key; the array keeps which
    // ones they are.
    if (column.FDescending) d.KeyDescending = true;
  }
  return d;
}

// The whole definition is built in memory before the cursor is made, so a limit or an unknown key
// column stops the statement before CreateTable is called.
void TDefinitionStatement::ExecuteCreateTable() {
  const TDataQuery& query = *FStatement.DataQuery();
  if (query.FCreateFields.size() > MAX_COLUMNS)
    RaiseLimit(KORVAL_FLDLIMIT, FStatement, query.FResultTableName);
  // This has to come before the slots are filled: 31 entries take the primary place and slots 1 to
  // 30, and the text index has a place of its own.
  if (query.FCreateIndexes.size() > MAX_INDEX_ENTRIES)
    RaiseLimit(KORVAL_INDEXLIMIT, FStatement, query.FResultTableName);
  TTableDefinition d;
  d.LocaleID = query.FLocaleID;
  d.UserMajorVersion = query.FUserMajorVersion;
  d.UserMinorVersion = query.FUserMinorVersion;
  d.Encrypted = query.FEncrypted;
  d.Password = query.FEncryptionPassword;
  d.Description = query.FDescription;
  d.IndexPageSize = query.FIndexPageSize;
  d.BlobBlockSize = query.FBlobBlockSize;
  d.LastAutoIncID = query.FLastAutoInc;
  if (query.FStopWordsSet || query.FSpaceCharsSet || query.FIncludeCharsSet)
    d.StopWords = query.FStopWords;
  d.SpaceChars = query.FSpaceChars;
  d.IncludeChars = query.FIncludeChars;
  for (size_t i = 0; i < query.FCreateFields.size(); ++i)
    d.Fields.push_back(FieldOf(*query.FCreateFields[i], static_cast<uint16_t>(i + 1)));
  // The PRIMARY KEY (an entry without a name) is the primary index wherever
  // it was written; without one the first entry is. The other entries keep
  // their order.
  const auto& entries = query.FCreateIndexes;
  const auto primary = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& e) { return e->FIndexName.empty(); });
  // Entries A, unnamed, B put the unnamed one in the primary place, A in slot 1 and B in slot 2.
  // With only A and B, A becomes the primary index and B takes slot 1.
  size_t slot = 1;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const bool isPrimary = primary != entries.end() ? it == primary : it == entries.begin();
    d.Indexes[isPrimary ? PRIMARY_INDEX_POS : slot++] = IndexDefinitionOf(**it, d.Fields);
  }
  // IndexCount covers secondary indexes only, so three entries give 2. The test for an empty list
  // keeps 0 - 1 from wrapping around; the text index is not counted.
  d.IndexCount =
      static_cast<uint8_t>(query.FCreateIndexes.empty() ? 0 : query.FCreateIndexes.size() - 1);
  if (query.FCreateTextIndex) {
    // Only the resolved field numbers are used from this definition; FullTextIndexDefinition
    // builds the rest of the entry.
    const TIndexDefinition text = IndexDefinitionOf(*query.FCreateTextIndex, d.Fields);
    d.Indexes[FULLTEXT_INDEX_POS] =
        FullTextIndexDefinition(std::span(text.KeyFields.data(), text.KeyFieldCount));
  }
  const auto cursor = TargetCursor(true);
  CreateTable(*cursor, std::move(d), false, false);
}

// Works in two passes: a shared cursor reads the columns and index names, then a second, exclusive
// one adds the index. An index that already exists under IF NOT EXISTS, or an unknown column, is
// thus settled before exclusive use is asked for.
void TDefinitionStatement::ExecuteCreateIndex() {
  const TDataQuery& query = *FStatement.DataQuery();
  const TCreateIndex& entry = *query.FCreateIndexes.at(0);
  auto cursor = TargetCursor(false);
  cursor->OpenCursor();
  std::vector<TFieldDefinition> fields;
  for (uint16_t n = 1; n <= cursor->Definitions().GetPhysicalFieldCount(); ++n)
    fields.push_back(cursor->Definitions().GetPhysicalFieldDefinitionByPos(n));
  // Slots 1 to IndexCount are the secondary indexes; the primary one is not compared. The return
  // comes before the key columns are resolved, so they are not looked up when the name is already
  // taken.
  if (query.FOnlyIfNotExists) {
    const uint8_t count = cursor->DataTable()->IndexCount();
    for (uint8_t pos = 1; pos <= count; ++pos)
      if (SameIndexName(cursor->Indexes().GetIndexDefinition(pos).IndexName, entry.FIndexName))
        return;
  }
  TIndexDefinition definition = IndexDefinitionOf(entry, fields);
  // The shared handle must be closed before the exclusive open, or the statement would still hold
  // the table itself. The assignment below builds the new cursor before it destroys the old one,
  // so it would not be enough by itself.
  cursor->CloseCursor(false);
  cursor = TargetCursor(true);
  cursor->OpenCursor();
  AddSecondaryIndex(*cursor, definition, false);
}

// Edits a copy of the table's definition: options first, then the column items, then the indexes.
// Only the AlterTable call at the end touches the table, so an error in any item leaves it as it
// was.
void TDefinitionStatement::ExecuteAlterTable() {
  const TDataQuery& query = *FStatement.DataQuery();
  auto cursor = TargetCursor(true);
  cursor->OpenCursor();
  TTableDefinition d = GetTableDefinition(*cursor);
  cursor->CloseCursor(false);
  bool altered = query.FStructureAltered;
  auto option = [&](bool given, auto& slot, const auto& value) {
    Take(given, slot, value, altered);
  };
  option(query.FEncryptedSet, d.Encrypted, query.FEncrypted);
  // The password has no flag of its own and follows the encryption clause, so the two change
  // together.
  option(query.FEncryptedSet, d.Password, query.FEncryptionPassword);
  option(query.FLocaleIDSet, d.LocaleID, query.FLocaleID);
  option(query.FIndexPageSizeSet, d.IndexPageSize, query.FIndexPageSize);
  option(query.FBlobBlockSizeSet, d.BlobBlockSize, query.FBlobBlockSize);
  option(query.FDescriptionSet, d.Description, query.FDescription);
  option(query.FUserMajorVersionSet, d.UserMajorVersion, query.FUserMajorVersion);
  option(query.FUserMinorVersionSet, d.UserMinorVersion, query.FUserMinorVersion);
  // A negative value means the clause was not given, which leaves 0 usable as a real value.
  if (query.FLastAutoInc >= 0) d.LastAutoIncID = query.FLastAutoInc;
  // The three text settings go as a set: giving one of them replaces all three with the
  // statement's values.
  if (query.FStopWordsSet || query.FSpaceCharsSet || query.FIncludeCharsSet) {
    d.StopWords = query.FStopWords;
    d.SpaceChars = query.FSpaceChars;
    d.IncludeChars = query.FIncludeChars;
    altered = true;
  }
  // Hidden columns go first, so that AT positions, name lookups and the column limit see the
  // visible columns only.
  std::erase_if(d.Fields, [](const TFieldDefinition& f) { return f.Hidden; });
  // This number only rises while the items run. If column 3 of 3 is dropped and another added, the
  // new one gets 4, so a key that still holds 3 cannot come to mean the new column.
  uint16_t highest = 0;
  for (const TFieldDefinition& f : d.Fields) highest = std::max(highest, f.FieldNum);
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  // Items apply in written order, each to the result of those before it: a column can be dropped
  // and then added again under the same name without counting as a duplicate.
  for (const auto& item : query.FCreateFields) {
    auto found = FindColumn(d.Fields, item->FFieldName);
    if (item->FAddField) {
      if (found != d.Fields.end()) {
        if (item->FOnlyIfNotExists) continue;
        verifier.GeneralError(item->FExpressionTokens->TextPos().Line,
                              item->FExpressionTokens->TextPos().Column,
                              "Duplicate " + item->FFieldName + " column not allowed");
      }
      if (d.Fields.size() >= MAX_COLUMNS)
        RaiseLimit(KORVAL_FLDLIMIT, FStatement, query.FResultTableName);
      // The count is one more than the columns, as the new one may also go last. With 3 columns,
      // AT 2 gives index 1 and AT 4 gives 3, the end; no AT or AT 9 gives 4, which the min brings
      // back to 3.
      const size_t at = AtIndex(item->FAtPos, d.Fields.size() + 1);
      d.Fields.insert(d.Fields.begin() + static_cast<std::ptrdiff_t>(std::min(at, d.Fields.size())),
                      FieldOf(*item, ++highest));
      altered = true;
      continue;
    }
    if (found == d.Fields.end()) {
      if (item->FOnlyIfExists) continue;
      verifier.ExpectedExpressionError(item->FExpressionTokens.get(), "column name");
    }
    if (item->FDropField) {
      d.Fields.erase(found);
      altered = true;
      continue;
    }
    if (item->FAtPos != 0) {
      const size_t to = AtIndex(item->FAtPos, d.Fields.size());
      // The copy is needed because the erase destroys the element. Moving A of A, B, C, D to AT 3
      // gives index 2: the erase leaves B, C, D and the insert makes B, C, A, D. AT 9 gives 4, cut
      // to 3, the end.
      TFieldDefinition moved = *found;
      d.Fields.erase(found);
      d.Fields.insert(d.Fields.begin() + static_cast<std::ptrdiff_t>(std::min(to, d.Fields.size())),
                      std::move(moved));
      // The erase and insert have made the old iterator invalid, and Redefine below still needs
      // the moved column.
      found = d.Fields.begin() + static_cast<std::ptrdiff_t>(std::min(to, d.Fields.size() - 1));
      altered = true;
    }
    Redefine(*found, *item, altered);
  }
  if (!query.FCreateIndexes.empty()) altered = true;
  // Runs after the column items, so keys may name columns added in this statement, and a renamed
  // column goes by its new name.
  ApplyAlterIndexes(d);
  if (query.FCreateTextIndex) {
    const TIndexDefinition text = IndexDefinitionOf(*query.FCreateTextIndex, d.Fields);
    d.Indexes[FULLTEXT_INDEX_POS] =
        FullTextIndexDefinition(std::span(text.KeyFields.data(), text.KeyFieldCount));
    altered = true;
  }
  if (!altered) return;
  AlterTable(*cursor, std::move(d), query.FNoBackups);
}

// The primary-key items of ALTER TABLE in order, and the keys written at
// columns (see the header).
void TDefinitionStatement::ApplyAlterIndexes(TTableDefinition& d) const {
  const TDataQuery& query = *FStatement.DataQuery();
  TExpressionVerifier& verifier = FStatement.ExpressionVerifier();
  bool primaryDropped = false;
  for (const auto& item : query.FCreateIndexes) {
    // Dropping leaves an empty definition in the primary place and lets a later ADD in the same
    // statement through, which is how a key can be replaced by DROP and ADD.
    if (item->FDropIndex) {
      d.Indexes[PRIMARY_INDEX_POS] = TIndexDefinition();
      primaryDropped = true;
      continue;
    }
    // A named unique entry with neither ADD nor REDEFINE comes from a column and becomes a
    // secondary index. Everything else that is not a drop goes to the primary place.
    const bool columnUnique =
        !item->FAddIndex && !item->FRedefineIndex && item->FUnique && !item->FIndexName.empty();
    if (columnUnique) {
      if (d.IndexCount >= MAX_SECONDARY_INDEXES)
        RaiseLimit(KORVAL_INDEXLIMIT, FStatement, query.FResultTableName);
      // The count is raised first and then serves as the slot: with 2 secondary indexes the new
      // one goes to slot 3 and IndexCount becomes 3.
      d.Indexes[++d.IndexCount] = IndexDefinitionOf(*item, d.Fields);
      continue;
    }
    const bool add = item->FAddIndex || !item->FRedefineIndex;
    // ADD is refused only over a real primary key: an automatic one, or one whose first key field
    // is 0, may be replaced. REDEFINE skips this test.
    if (add && !primaryDropped && !IsAutomaticPrimaryIndex(d.Indexes[PRIMARY_INDEX_POS]) &&
        d.Indexes[PRIMARY_INDEX_POS].KeyFields[0] != 0)
      verifier.GeneralError(item->FLine, item->FColumn,
                            "Cannot REDEFINE an existing primary index using the ADD keyword");
    d.Indexes[PRIMARY_INDEX_POS] = IndexDefinitionOf(*item, d.Fields);
  }
}

int32_t TDefinitionStatement::ExecuteEmptyTable() {
  const auto cursor = TargetCursor(true);
  cursor->OpenCursor();
  // The rows must be counted before the table is emptied, as this count is the statement's result.
  const int32_t rows = cursor->Counts().RecordCount();
  EmptyTable(*cursor);
  return rows;
}

int32_t TDefinitionStatement::ExecuteTransfer(bool isExport) {
  const TDataQuery& query = *FStatement.DataQuery();
  const auto cursor = TargetCursor(query.FResultExclusive);
  // Saved before the open and put back after it, so the transfer reports to the statement's
  // callbacks whatever the open does to them.
  const TCursorCallbacks callbacks = cursor->Callbacks();
  cursor->OpenCursor();
  cursor->Callbacks() = callbacks;
  std::vector<TFieldDefinition> fields;
  // A written column list wins in every case and keeps its order. Without one, all the cursor's
  // columns are taken, except for an import with headers.
  if (query.FFields) {
    for (const AnsiString& name : *query.FFields)
      fields.push_back(cursor->Definitions().GetFieldDefinitionByName(name));
  } else if (!(query.FHeaders && !isExport)) {
    // An import whose first row names the fields takes an empty list.
    for (uint16_t n = 1; n <= cursor->FieldCount(); ++n)
      fields.push_back(cursor->Definitions().GetFieldDefinition(n));
  }
  TTextTransferOptions options;
  options.Delimiter = query.FDelimiter;
  options.DateFormat = query.FDateFormat;
  options.TimeFormat = query.FTimeFormat;
  options.DecSeparator = query.FDecSeparator;
  options.Headers = query.FHeaders;
  return isExport ? ExportTable(*cursor, query.FResultFile, fields, options)
                  : ImportTable(*cursor, query.FResultFile, fields, options);
}

void TDefinitionStatement::ExecuteDropIndex() {
  const TDataQuery& query = *FStatement.DataQuery();
  const auto cursor = TargetCursor(true);
  cursor->OpenCursor();
  // PRIMARY is a reserved word here, not an index name: the primary index is passed to DeleteIndex
  // as an empty name.
  const bool primary = rtl::SameTextMbcs(query.FResultIndexName, "PRIMARY");
  if (query.FOnlyIfExists) {
    // An automatic primary index counts as no primary key, so IF EXISTS has nothing to drop.
    // Without IF EXISTS these checks are skipped and DeleteIndex gets the request directly.
    if (primary && IsAutomaticPrimaryIndex(cursor->Indexes().GetIndexDefinition(PRIMARY_INDEX_POS)))
      return;
    if (!primary) {
      bool exists = false;
      for (uint8_t pos = 1; pos <= cursor->DataTable()->IndexCount(); ++pos)
        exists = exists || SameIndexName(cursor->Indexes().GetIndexDefinition(pos).IndexName,
                                         query.FResultIndexName);
      if (!exists) return;
    }
  }
  DeleteIndex(*cursor, primary ? std::string_view() : std::string_view(query.FResultIndexName));
}

}  // namespace korval
