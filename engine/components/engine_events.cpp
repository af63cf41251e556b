/*
 * Connects the engine's callbacks to the handlers kept in the registry's events object. The engine
 * calls a plain function with the registry as its client pointer; the function turns engine texts
 * into UTF-8, wraps the engine's session and database in components where the handler needs them,
 * calls the handler and passes its answer back. Records edited by before-triggers and error
 * handlers stay in EditingRecords, keyed by cursor, until their write ends, which is how
 * TriggerHook and ErrorHook work together. Codec hooks are registered according to the handlers
 * assigned at that moment, while the other hooks look for theirs on each call.
 */
#include "engine/components/engine_events.h"

#include <cstring>

#include "engine/components/component_text.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/functions.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/components/query_params.h"
#include "engine/components/session_component.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/fulltext/text_words.h"
#include "engine/remote/server_hooks.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/support/data_types.h"
#include "platform/dataset/db_error.h"
#include "platform/dataset/db_messages.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"

namespace korval {

// The SQL trigger's error; the engine's table has no text of its own for it.
constexpr uint16_t KORVAL_SQLTRIGGERERROR = 11316;

// ---------------------------------------------------------------------------
// The record of a trigger

TKORVALRecord::TKORVALRecord() : FDataSet(std::make_unique<TKORVALRecordDataSet>()) {}

// Defined here, where TKORVALRecordDataSet is a complete type, as deleting the data set through
// FDataSet requires.
TKORVALRecord::~TKORVALRecord() = default;

// The cursor and both buffers are borrowed from the write in progress, so a record has to be bound
// again for the next call. oldRecordBuffer may be null, as it is when ErrorHook binds; the pointer
// is also kept here so that OldAsString can tell.
void TKORVALRecord::Bind(TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
                         const uint8_t* oldRecordBuffer) {
  FCursor = cursor;
  FRecordNumber = recordNumber;
  FOldRecordBuffer = oldRecordBuffer;
  // The engine hands the table's own record to its events.
  FDataSet->Bind(cursor, recordNumber, true, recordBuffer, oldRecordBuffer);
}

// A record that was never bound has no cursor and gives an empty name.
std::string TKORVALRecord::TableName() const {
  return FCursor != nullptr ? FromEngineText(FCursor->TableName()) : std::string();
}

int TKORVALRecord::FieldCount() const { return FDataSet->FieldCount(); }
fw::TField* TKORVALRecord::Fields(int index) const { return FDataSet->Fields(index); }
fw::TField* TKORVALRecord::FieldByName(std::string_view fieldName) const {
  return FDataSet->FieldByName(fieldName);
}
fw::TField* TKORVALRecord::FindField(std::string_view fieldName) const {
  return FDataSet->FindField(fieldName);
}
int32_t TKORVALRecord::RecordID() { return FDataSet->RecordID(); }
std::string TKORVALRecord::RecordHash() { return FDataSet->RecordHash(); }

// dsEdit is the state for inserts as well, because BeginEdit calls Edit whichever kind of write
// the record belongs to.
bool TKORVALRecord::IsEditing() const { return FDataSet->State() == fw::TDataSetState::dsEdit; }

void TKORVALRecord::BeginEdit() { FDataSet->Edit(); }

// Ends the edit with Post if something changed and with Cancel otherwise. Without an edit it does
// nothing, so calling it twice is harmless. It is noexcept, hence the catch-all around both calls.
void TKORVALRecord::EndEdit() noexcept {
  if (!IsEditing()) return;
  try {
    if (FDataSet->Modified()) {
      FDataSet->Post();
    } else {
      FDataSet->Cancel();
    }
  } catch (...) {
    // The values are in the engine's record already; only the state ends.
  }
}

// False outside an edit, whatever the data set itself reports.
bool TKORVALRecord::Modified() const { return IsEditing() && FDataSet->Modified(); }

bool TKORVALRecord::IsNull(std::string_view fieldName) const {
  return FieldByName(fieldName)->IsNull();
}

std::string TKORVALRecord::AsString(std::string_view fieldName) const {
  return FieldByName(fieldName)->AsString();
}

std::string TKORVALRecord::OldAsString(std::string_view fieldName) const {
  // Without an old buffer there is no earlier value, and the answer is an empty text. Error
  // handlers get this for each field, since ErrorHook binds none.
  if (FOldRecordBuffer == nullptr) return {};
  return FieldByName(fieldName)->OldValue().AsString();
}

int32_t TKORVALRecord::AsInteger(std::string_view fieldName) const {
  return FieldByName(fieldName)->AsInteger();
}

double TKORVALRecord::AsFloat(std::string_view fieldName) const {
  return FieldByName(fieldName)->AsFloat();
}

// Guards the setters below. The record given to an after-trigger is bound but never put into edit
// state, so writing to it raises here.
void TKORVALRecord::CheckEditing() const {
  if (!IsEditing()) fw::DatabaseError(fw::msg::SNotEditModes);
}

void TKORVALRecord::SetAsString(std::string_view fieldName, std::string_view value) {
  CheckEditing();
  FieldByName(fieldName)->SetAsString(value);
}

void TKORVALRecord::SetAsInteger(std::string_view fieldName, int32_t value) {
  CheckEditing();
  FieldByName(fieldName)->SetAsInteger(value);
}

void TKORVALRecord::SetAsFloat(std::string_view fieldName, double value) {
  CheckEditing();
  FieldByName(fieldName)->SetAsFloat(value);
}

// ---------------------------------------------------------------------------
// Trampolines

namespace {

// The cast from void* is unchecked. It holds because the install functions at the end pass a
// TKORVALEngineRegistry pointer as the client; any other type registered there would break every
// hook.
TKORVALEngineEvents& EventsOf(void* client) {
  return static_cast<TKORVALEngineRegistry*>(client)->Events();
}

// The components a handler sees for the engine's session and database,
// borrowed for the call and released (never closed) afterwards.
class TEventWrappers {
public:
  // Either pointer may be null; the component then exists but stays unattached, so a handler
  // receives valid references in both cases.
  TEventWrappers(TDataSession* session, TDataDirectory* database) {
    if (session != nullptr) FSession.AttachEngineSession(session);
    FDatabase = fw::TComponent::Create<TKORVALDatabase>(FSession);
    if (database != nullptr) FDatabase->AttachEngineDatabase(database);
  }
  TKORVALSession& Session() noexcept { return FSession; }
  TKORVALDatabase& Database() noexcept { return *FDatabase; }

private:
  TKORVALSession FSession;
  // Created with FSession as its owner, so it is not deleted here and must not outlive the session
  // component.
  TKORVALDatabase* FDatabase;
};

// Detail text of a handler's message in the engine's code page.
AnsiString DetailText(const rtl::Exception& e) {
  AnsiString text;
  // A message that CP932 cannot hold is replaced as a whole, so the handler's failure is still
  // reported under the right error code.
  if (!rtl::TryUtf8ToCp932(e.Message(), text)) text = "(message not shown)";
  return text;
}

// Rethrows the exception being handled: engine errors and anything that is
// not an rtl::Exception unchanged, others as engine error `code`.
[[noreturn]] void RaiseHandlerError(uint16_t code, TErrorNames names) {
  // Rethrowing with no operand works only while an exception is being handled, so this may be
  // called from a catch block and nowhere else. The engine error clause stands first to keep an
  // engine error from being wrapped in a second one. Types that match neither clause leave the
  // function as they came.
  try {
    throw;
  } catch (const EKORVALEngineError&) {
    throw;
  } catch (const rtl::Exception& e) {
    RaiseError(code, names.Text(DetailText(e)));
  }
}

// Destroys the record kept for this cursor, so references to it end here. A cursor without an
// entry is fine.
void EndEditing(TKORVALEngineEvents& events, const TDataCursor* cursor) noexcept {
  events.EditingRecords.erase(cursor);
}

// The record trigger has work while a handler is assigned, or while a
// before-trigger's or a retried write's edit waits for its write to end.
// The handlers are plain members that may be assigned at any time, so the
// engine asks before every write.
bool TriggerPresent(void* client) noexcept {
  // The last condition matters when, for example, OnInsertError is the one handler assigned: a
  // retry leaves its record in the map, and TriggerHook must still be called after the successful
  // write to remove it.
  const TKORVALEngineEvents& events = EventsOf(client);
  return events.BeforeInsertTrigger || events.AfterInsertTrigger || events.BeforeUpdateTrigger ||
         events.AfterUpdateTrigger || events.BeforeDeleteTrigger || events.AfterDeleteTrigger ||
         !events.EditingRecords.empty();
}

bool TriggerHook(void* client, uint8_t kind, TDataSession* session, TDataDirectory* database,
                 TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
                 uint8_t* oldRecordBuffer) {
  TKORVALEngineEvents& events = EventsOf(client);
  // The order follows the kind numbers, with the before-trigger at the even index and the
  // after-trigger at the odd one behind it. Kind 3 therefore selects AfterUpdateTrigger.
  const TTriggerEvent* handlers[6] = {&events.BeforeInsertTrigger, &events.AfterInsertTrigger,
                                      &events.BeforeUpdateTrigger, &events.AfterUpdateTrigger,
                                      &events.BeforeDeleteTrigger, &events.AfterDeleteTrigger};
  // Has to come before the array is indexed, as it keeps kind inside the six entries. The cursor
  // is needed for the table name and as the map key.
  if (kind > TRIGGER_AFTERDELETE || cursor == nullptr) return true;
  const bool before = kind % 2 == 0;
  // A write that went through ends the edit its before-trigger or its
  // retried error event began, handlers or not.
  if (!before && !events.EditingRecords.empty()) EndEditing(events, cursor);
  const TTriggerEvent& handler = *handlers[kind];
  // The clean-up above has already run by now, so an unassigned after-trigger still ends an edit
  // left in the map.
  if (!handler) return true;
  try {
    // Built inside the try block, so a failure to attach the session or database is reported as a
    // trigger error too.
    TEventWrappers wrappers(session, database);
    const std::string table = FromEngineText(cursor->TableName());
    if (before) {
      // Bound to this write's buffers every time: an edit left over from a
      // retry may have seen another buffer of the caller.
      TKORVALRecord& record = events.EditingRecords[cursor];
      record.Bind(cursor, recordNumber, recordBuffer, oldRecordBuffer);
      // A retried write finds its record still in edit state, and Edit is not called a second
      // time.
      if (!record.IsEditing()) record.BeginEdit();
      try {
        handler(wrappers.Session(), wrappers.Database(), table, record);
      } catch (...) {
        // Drops the record before the exception moves on; its entry would otherwise stay under
        // this cursor and make TriggerPresent answer true from then on.
        EndEditing(events, cursor);
        throw;
      }
    } else {
      // A local record, neither stored in the map nor put into edit state: the write is done, so
      // the handler can read the values but the setters refuse to change them.
      TKORVALRecord record;
      record.Bind(cursor, recordNumber, recordBuffer, oldRecordBuffer);
      handler(wrappers.Session(), wrappers.Database(), table, record);
    }
  } catch (...) {
    // Does not return. The table name goes in as the engine's own text, since TErrorNames takes
    // engine strings.
    RaiseHandlerError(KORVAL_TRIGGERERROR, TErrorNames().Table(cursor->TableName()));
  }
  return true;
}

bool ErrorHook(void* client, uint8_t kind, TDataSession* session, TDataDirectory* database,
               TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
               const std::exception& e, uint8_t& response) {
  // Set first, so that the early returns and a handler that throws all leave the failure response.
  response = ERRORRESPONSE_FAIL;
  TKORVALEngineEvents& events = EventsOf(client);
  // An unknown kind selects no handler and ends at the check below with the failure response.
  const TErrorEvent* handler = kind == ERRORTYPE_INSERT   ? &events.OnInsertError
                               : kind == ERRORTYPE_UPDATE ? &events.OnUpdateError
                               : kind == ERRORTYPE_DELETE ? &events.OnDeleteError
                                                          : nullptr;
  if (handler == nullptr || cursor == nullptr) return true;
  // The write failed and nobody can ask for a retry, so an edit begun by a before-trigger is
  // dropped here.
  if (!*handler) {
    EndEditing(events, cursor);
    return true;
  }
  // The default for a handler that does not touch the action.
  fw::TDataAction action = fw::TDataAction::daFail;
  try {
    TEventWrappers wrappers(session, database);
    TKORVALRecord& record = events.EditingRecords[cursor];
    // The record may be the one a before-trigger already edited, or a new one created by the
    // lookup above. Binding it again points it at the buffer of this attempt.
    record.Bind(cursor, recordNumber, recordBuffer, nullptr);
    if (!record.IsEditing()) record.BeginEdit();
    (*handler)(wrappers.Session(), wrappers.Database(), FromEngineText(cursor->TableName()), record,
               e, action);
  } catch (...) {
    // Unlike in TriggerHook, the handler's exception goes on unchanged and is not turned into an
    // engine error.
    EndEditing(events, cursor);
    throw;
  }
  switch (action) {
    case fw::TDataAction::daFail:
      response = ERRORRESPONSE_FAIL;
      break;
    case fw::TDataAction::daAbort:
      response = ERRORRESPONSE_ABORT;
      break;
    case fw::TDataAction::daRetry:
      response = ERRORRESPONSE_RETRY;
      break;
  }
  // A retry writes the record again with the changes the handler made.
  if (action != fw::TDataAction::daRetry) EndEditing(events, cursor);
  return true;
}

AnsiString DatabaseProperName(TDataDirectory* database) {
  return database != nullptr ? database->GetProperDataDirectoryName() : AnsiString();
}

bool TransactionTriggerHook(void* client, uint8_t kind, TDataSession* session,
                            TDataDirectory* database, const std::vector<AnsiString>* tables) {
  TKORVALEngineEvents& events = EventsOf(client);
  // Leaves before the session and database components are built, which would be wasted work on
  // each transaction without handlers.
  if (!events.StartTransactionTrigger && !events.CommitTrigger && !events.RollbackTrigger) {
    return true;
  }
  try {
    TEventWrappers wrappers(session, database);
    if (kind == TRANSTRIGGER_START && events.StartTransactionTrigger) {
      std::vector<std::string> names;
      // A null list is passed on as null and not as an empty list, so the handler can tell the two
      // apart.
      if (tables != nullptr) {
        for (const AnsiString& table : *tables) names.push_back(FromEngineText(table));
      }
      events.StartTransactionTrigger(wrappers.Session(), wrappers.Database(),
                                     tables != nullptr ? &names : nullptr);
    } else if (kind == TRANSTRIGGER_COMMIT && events.CommitTrigger) {
      events.CommitTrigger(wrappers.Session(), wrappers.Database());
    } else if (kind == TRANSTRIGGER_ROLLBACK && events.RollbackTrigger) {
      events.RollbackTrigger(wrappers.Session(), wrappers.Database());
    }
  } catch (...) {
    RaiseHandlerError(KORVAL_TRANSTRIGGERERROR,
                      TErrorNames().Database(DatabaseProperName(database)));
  }
  return true;
}

bool SQLTriggerHook(void* client, TDataSession* session, TDataDirectory* database,
                    uint8_t statementType, const AnsiString& sql, double executionTime,
                    int32_t rowsAffected) {
  TKORVALEngineEvents& events = EventsOf(client);
  if (!events.SQLTrigger) return true;
  try {
    TEventWrappers wrappers(session, database);
    // The engine's statement number is mapped, not cast, because the public enumeration is
    // numbered differently. The SQL text is converted to UTF-8.
    events.SQLTrigger(wrappers.Session(), wrappers.Database(), ConvertStatementType(statementType),
                      FromEngineText(sql), executionTime, rowsAffected);
  } catch (...) {
    RaiseHandlerError(KORVAL_SQLTRIGGERERROR, TErrorNames().Database(DatabaseProperName(database)));
  }
  return true;
}

bool GetFunctionsHook(void* client, TFunctionDefinitionList& definitions, uint16_t maxCount) {
  // Errors from the declarations, such as a function without a result type, pass to the engine
  // unwrapped.
  static_cast<TKORVALEngineRegistry*>(client)->Functions().BuildFunctionDefinitions(definitions,
                                                                                    maxCount);
  return true;
}

// The handler's result in the declared engine type; false for NULL (a value
// that does not convert is NULL as well).
bool WriteFunctionResult(const fw::Variant& result, TCustomFunctionCall& call) {
  // Each return of false leaves `call` untouched, since its fields are written only after the
  // conversion has succeeded.
  if (result.IsClear()) return false;
  std::vector<uint8_t> bytes;
  // Sizes and zeroes the buffer before an encoder writes into it through a raw pointer, so its
  // size must match the encoder that follows.
  const auto fixed = [&](size_t size) { bytes.assign(size, 0); };
  try {
    switch (call.ResultType) {
      case DATATYPE_STRING:
      case DATATYPE_BLOB: {
        // A BLOB result must be text or bytes already; a number, for instance, becomes NULL. For a
        // string result the same number is converted to text.
        if (!result.IsText() && call.ResultType == DATATYPE_BLOB) return false;
        // A varString value already holds bytes in the engine's form and is taken as it is;
        // converting it would damage raw BLOB data. Other values go through UTF-8 text to CP932,
        // which raises for characters the code page lacks and so ends as NULL.
        const AnsiString text = result.VarType() == fw::TVarType::varString
                                    ? result.AsAnsi()
                                    : ToEngineText(result.AsString());
        bytes.assign(text.begin(), text.end());
        // Texts carry their zero byte; raw BLOB bytes do not.
        if (call.ResultType == DATATYPE_STRING || call.ResultSubType == SUBTYPE_MEMO) {
          bytes.push_back(0);
        }
        break;
      }
      // Both 16-bit types share one path, because signed and unsigned values have the same stored
      // bits: -1 is written as 0xFFFF.
      case DATATYPE_SMALLINT:
      case DATATYPE_WORD:
        fixed(2);
        EncodeFixed16(bytes.data(), static_cast<uint16_t>(result.AsInteger()));
        break;
      // A Boolean takes two bytes in the engine's record, not one.
      case DATATYPE_BOOLEAN:
        fixed(2);
        EncodeFixed16(bytes.data(), result.AsBoolean() ? 1 : 0);
        break;
      case DATATYPE_INTEGER:
        fixed(4);
        EncodeFixed32(bytes.data(), static_cast<uint32_t>(result.AsInteger()));
        break;
      case DATATYPE_LARGEINT:
        fixed(8);
        EncodeFixed64(bytes.data(), static_cast<uint64_t>(result.AsInt64()));
        break;
      case DATATYPE_FLOAT:
        fixed(8);
        EncodeDouble(bytes.data(), result.AsFloat());
        break;
      case DATATYPE_BCD: {
        rtl::TBcd bcd;
        // Converts with precision 32 and four decimals, matching the four decimals a currency
        // value carries. A value that does not fit gives NULL.
        if (!rtl::CurrToBCD(result.AsCurrency(), bcd, 32, 4)) return false;
        fixed(rtl::BcdSize);
        rtl::EncodeBcd(bcd, bytes.data());
        break;
      }
      // Keeps the day alone; a time of day in the handler's value is dropped. The case below does
      // the opposite and stores just the time part.
      case DATATYPE_DATE:
        fixed(4);
        EncodeFixed32(bytes.data(),
                      static_cast<uint32_t>(rtl::DateTimeToDayNumber(result.AsDateTime())));
        break;
      case DATATYPE_TIME:
        fixed(4);
        EncodeFixed32(bytes.data(),
                      static_cast<uint32_t>(rtl::DateTimeToTimeStamp(result.AsDateTime()).Time));
        break;
      // Stored as a count of milliseconds held in a double, not as the day-based TDateTime value
      // itself.
      case DATATYPE_TIMESTAMP:
        fixed(8);
        EncodeDouble(bytes.data(), static_cast<double>(rtl::TimeStampToMSecs(
                                       rtl::DateTimeToTimeStamp(result.AsDateTime()))));
        break;
      default:
        return false;
    }
  } catch (const rtl::Exception&) {
    // Covers conversion errors. Exceptions outside rtl::Exception are not treated as NULL and pass
    // on to the engine.
    return false;
  }
  call.ResultSize = static_cast<int32_t>(bytes.size());
  // The buffer belongs to `call`. An empty raw BLOB still gets a non-null pointer with size 0 and
  // returns true, which keeps it distinct from NULL; the copy is skipped for it.
  call.Result = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(call.Result.get(), bytes.data(), bytes.size());
  return true;
}

bool CustomFunctionHook(void* client, TCustomFunctionCall& call) {
  TKORVALEngineEvents& events = EventsOf(client);
  if (!events.OnCustomFunction) return true;
  // The evaluator lays the arguments out itself; the record ends after the
  // last slot.
  std::vector<TFieldDefinition> definitions;
  size_t recordSize = 0;
  for (uint8_t i = 0; i < call.ParamCount; ++i) {
    const TFieldDefinition* definition = call.ParamDefinitions[i];
    // Without a definition for each argument the layout is unknown, so the handler is not called
    // and no result is set.
    if (definition == nullptr) return true;
    definitions.push_back(*definition);
    // A slot takes its data size plus one byte. Four bytes at offset 0 end at 5, and eight bytes
    // at offset 5 end at 14, which makes the record 14 bytes long. Taking the maximum means the
    // slots need not come in offset order.
    recordSize = std::max(recordSize, size_t{definition->Offset} + 1 + definition->DataSize);
  }
  TKORVALParams params;
  params.LoadEngineParams(definitions, {call.ParamValues, recordSize}, {});
  // Starts as NULL, so a handler that does not recognise the function name and sets nothing yields
  // NULL.
  fw::Variant result = fw::Variant::Null();
  events.OnCustomFunction(FromEngineText(call.FunctionName), params, result);
  // The answer is not needed: on false `call` has simply received no result.
  WriteFunctionResult(result, call);
  return true;
}

// This and the other codec hooks below call their handler without testing it, because
// InstallCodecHooks registers them only while one is assigned. After a handler is cleared,
// InstallCodecHooks must run again before the engine makes another such call.
bool CryptoInitHook(void* client, const uint8_t* key, int32_t keyLen,
                    std::unique_ptr<TCipherState>& outData) {
  EventsOf(client).OnCryptoInit(key, keyLen, outData);
  return true;
}
bool EncryptBlockHook(void* client, TCipherState* data, uint8_t* blockBuffer) {
  EventsOf(client).OnEncryptBlock(data, blockBuffer);
  return true;
}
bool DecryptBlockHook(void* client, TCipherState* data, uint8_t* blockBuffer) {
  EventsOf(client).OnDecryptBlock(data, blockBuffer);
  return true;
}
bool CryptoResetHook(void* client, TCipherState* data) {
  EventsOf(client).OnCryptoReset(data);
  return true;
}
bool CompressHook(void* client, const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                  std::vector<uint8_t>& outBuffer) {
  EventsOf(client).OnCompress(inBuffer, inBytes, level, outBuffer);
  return true;
}
bool DecompressHook(void* client, const uint8_t* inBuffer, int32_t inBytes,
                    std::vector<uint8_t>& outBuffer) {
  EventsOf(client).OnDecompress(inBuffer, inBytes, outBuffer);
  return true;
}

// A handler's text that CP932 cannot hold raises (ToEngineText), and the
// engine then splits the text as it came, as for any failing handler.
bool TextIndexFilterHook(void* client, const AnsiString& tableName, const AnsiString& fieldName,
                         AnsiString& textToIndex) {
  std::string text = FromEngineText(textToIndex);
  EventsOf(client).OnTextIndexFilter(FromEngineText(tableName), FromEngineText(fieldName), text);
  // The text is replaced in place once the handler has returned, so a handler that throws leaves
  // the engine's text as it was.
  ToEngineText(text, textToIndex);
  return true;
}
bool TextIndexTokenFilterHook(void* client, const AnsiString& tableName,
                              const AnsiString& fieldName, const AnsiString& textIndexToken,
                              bool& include) {
  // `include` goes in with the engine's choice and comes back with the handler's, so a handler
  // that ignores it changes nothing.
  EventsOf(client).OnTextIndexTokenFilter(FromEngineText(tableName), FromEngineText(fieldName),
                                          FromEngineText(textIndexToken), include);
  return true;
}

// ---------------------------------------------------------------------------
// Server events

// The session component a server session's procedures run on.
class TServerCallbackSession final : public TServerCallbackObject {
public:
  // Attaches to the engine's session without opening one of its own. The object is kept through
  // callbackObject, so it can serve several procedure calls.
  explicit TServerCallbackSession(TDataSession* session) { FSession.AttachEngineSession(session); }
  TKORVALSession& Session() noexcept { return FSession; }

private:
  TKORVALSession FSession;
};

bool ServerStartHook(void* client) {
  if (const auto& handler = EventsOf(client).OnServerStart) handler();
  return true;
}

bool ServerStopHook(void* client) {
  if (const auto& handler = EventsOf(client).OnServerStop) handler();
  return true;
}

bool ServerLogEventHook(void* client, const TDataLogRecord& logRecord) {
  if (const auto& handler = EventsOf(client).OnServerLogEvent) {
    // The handler gets a constant copy, so it cannot alter the record the engine is logging.
    // ServerLogRecordHook, by contrast, passes the engine's record itself for the handler to fill.
    const TLogRecord copy = logRecord;
    handler(copy);
  }
  return true;
}

bool ServerLogCountHook(void* client, int32_t& logCount) {
  // The count is the handler's answer, written through the reference; without a handler it keeps
  // the value the engine passed.
  if (const auto& handler = EventsOf(client).OnServerLogCount) handler(logCount);
  return true;
}

bool ServerLogRecordHook(void* client, int32_t number, TDataLogRecord& logRecord) {
  if (const auto& handler = EventsOf(client).OnServerLogRecord) handler(number, logRecord);
  return true;
}

// userData comes by reference, so the handler can attach its own pointer to the connection here.
// Reconnect, login and disconnect receive that pointer by value, while logout may change it again.
bool ServerConnectHook(void* client, bool isEncrypted, const AnsiString& connectAddress,
                       void*& userData) {
  if (const auto& handler = EventsOf(client).OnServerConnect)
    handler(isEncrypted, FromEngineText(connectAddress), userData);
  return true;
}

bool ServerReconnectHook(void* client, bool isEncrypted, const AnsiString& connectAddress,
                         void* userData) {
  if (const auto& handler = EventsOf(client).OnServerReconnect)
    handler(isEncrypted, FromEngineText(connectAddress), userData);
  return true;
}

bool ServerLoginHook(void* client, const AnsiString& userName, void* userData) {
  if (const auto& handler = EventsOf(client).OnServerLogin)
    handler(FromEngineText(userName), userData);
  return true;
}

bool ServerLogoutHook(void* client, void*& userData) {
  if (const auto& handler = EventsOf(client).OnServerLogout) handler(userData);
  return true;
}

bool ServerDisconnectHook(void* client, void* userData, const AnsiString& lastConnectAddress) {
  if (const auto& handler = EventsOf(client).OnServerDisconnect)
    handler(userData, FromEngineText(lastConnectAddress));
  return true;
}

bool ServerScheduledEventHook(void* client, const AnsiString& eventName, bool& completed) {
  // `completed` carries the handler's answer back; it is not touched when no handler is assigned.
  if (const auto& handler = EventsOf(client).OnServerScheduledEvent)
    handler(FromEngineText(eventName), completed);
  return true;
}

bool ServerProcedureHook(void* client, TDataSession* session,
                         std::unique_ptr<TServerCallbackObject>& callbackObject,
                         const AnsiString& procedureName, const TParameterList& incoming,
                         TParameterList& outgoing) {
  const auto& handler = EventsOf(client).OnServerProcedure;
  if (!handler || session == nullptr) return true;
  // The first call for a server session finds no object of this type and makes one. Later calls
  // find it again, so the procedures of one session share the same session component.
  auto* callback = dynamic_cast<TServerCallbackSession*>(callbackObject.get());
  if (callback == nullptr) {
    auto made = std::make_unique<TServerCallbackSession>(session);
    // The plain pointer is taken before ownership moves to callbackObject and stays valid
    // afterwards, as moving a unique_ptr does not move the object.
    callback = made.get();
    callbackObject = std::move(made);
  }
  // One parameter list serves both ways: the incoming values are loaded, the handler reads and
  // changes them, and what it leaves becomes the reply. If the handler throws, `outgoing` is not
  // assigned.
  TKORVALParams& params = callback->Session().RemoteParams();
  LoadParameterList(params, incoming);
  handler(callback->Session(), FromEngineText(procedureName));
  outgoing = ToParameterList(params);
  return true;
}

}  // namespace

// A null registry removes all the server callbacks, so the hooks must be cleared this way before
// the registry they point to goes away.
void InstallServerEventHooks(TServerHooks& hooks, TKORVALEngineRegistry* registry) {
  const bool on = registry != nullptr;
  hooks.SetServerStartCallback(registry, on ? &ServerStartHook : nullptr);
  hooks.SetServerStopCallback(registry, on ? &ServerStopHook : nullptr);
  hooks.SetServerLogEventCallback(registry, on ? &ServerLogEventHook : nullptr);
  hooks.SetServerLogCountCallback(registry, on ? &ServerLogCountHook : nullptr);
  hooks.SetServerLogRecordCallback(registry, on ? &ServerLogRecordHook : nullptr);
  hooks.SetServerConnectCallback(registry, on ? &ServerConnectHook : nullptr);
  hooks.SetServerReconnectCallback(registry, on ? &ServerReconnectHook : nullptr);
  hooks.SetServerLoginCallback(registry, on ? &ServerLoginHook : nullptr);
  hooks.SetServerLogoutCallback(registry, on ? &ServerLogoutHook : nullptr);
  hooks.SetServerDisconnectCallback(registry, on ? &ServerDisconnectHook : nullptr);
  hooks.SetServerScheduledEventCallback(registry, on ? &ServerScheduledEventHook : nullptr);
  hooks.SetServerProcedureCallback(registry, on ? &ServerProcedureHook : nullptr);
}

void InstallCodecHooks(TEngineHooks& hooks, TKORVALEngineRegistry& registry) {
  // The handlers are examined at this moment only. Assigning or clearing a codec handler later has
  // no effect on the registration until this runs again.
  const TKORVALEngineEvents& events = registry.Events();
  // A null callback removes the hook.
  hooks.SetCryptoInitCallback(&registry, events.OnCryptoInit ? &CryptoInitHook : nullptr);
  hooks.SetEncryptBlockCallback(&registry, events.OnEncryptBlock ? &EncryptBlockHook : nullptr);
  hooks.SetDecryptBlockCallback(&registry, events.OnDecryptBlock ? &DecryptBlockHook : nullptr);
  hooks.SetCryptoResetCallback(&registry, events.OnCryptoReset ? &CryptoResetHook : nullptr);
  hooks.SetCompressCallback(&registry, events.OnCompress ? &CompressHook : nullptr);
  hooks.SetDecompressCallback(&registry, events.OnDecompress ? &DecompressHook : nullptr);
  hooks.SetTextIndexFilterCallback(&registry,
                                   events.OnTextIndexFilter ? &TextIndexFilterHook : nullptr);
  hooks.SetTextIndexTokenFilterCallback(
      &registry, events.OnTextIndexTokenFilter ? &TextIndexTokenFilterHook : nullptr);
}

void InstallEngineEventHooks(TEngineHooks& hooks, TKORVALEngineRegistry& registry) {
  // Registered whether or not handlers are assigned, because these hooks look for them on each
  // call. TriggerPresent lets the engine skip the record trigger while there is nothing to do.
  hooks.SetTriggerCallback(&registry, &TriggerHook, &TriggerPresent);
  hooks.SetErrorCallback(&registry, &ErrorHook);
  hooks.SetTransactionTriggerCallback(&registry, &TransactionTriggerHook);
  hooks.SetSQLTriggerCallback(&registry, &SQLTriggerHook);
  hooks.SetGetCustomFunctionsCallback(&registry, &GetFunctionsHook);
  hooks.SetCustomFunctionCallback(&registry, &CustomFunctionHook);
}

}  // namespace korval
