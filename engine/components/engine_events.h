#pragma once
// Engine events: the bridge between the engine's hooks and the handlers the
// program assigns on the engine component.
//
// The registry installs its trampolines on the engine's hooks once, when it
// is created; each returns at once while no handler of its kind is
// assigned. A trampoline wraps the engine's session and database in
// components for the call (the wrappers only borrow the engine objects and
// never close them), converts CP932 to UTF-8, calls the handler and hands
// the answers back.
//
// Handlers that raise: an engine error, or anything that is not an
// rtl::Exception (out of memory), passes unchanged; any other exception
// becomes engine error 11314 (record triggers, naming the table), 11315
// (transaction triggers) or 11316 (SQL trigger, naming the database), with
// the handler's message as detail text. The engine then abandons the
// operation as it does for its own errors: no lock, buffer or BLOB stays
// behind.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/component_types.h"
#include "engine/remote/remote_admin.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace fw {
class TField;
}  // namespace fw

namespace korval {

class TCipherState;
class TDataCursor;
class TEngineHooks;
class TKORVALDatabase;
class TKORVALEngineRegistry;
class TKORVALParams;
class TKORVALRecordDataSet;
class TKORVALSession;
class TServerHooks;

// The record a trigger or error handler sees: the engine's record buffer of
// the write, shown through the field objects of a record dataset over the
// table's field layout (rebound for every event). Changes made in a
// before-trigger go into the record the engine writes.
class TKORVALRecord {
public:
  TKORVALRecord();
  ~TKORVALRecord();
  TKORVALRecord(const TKORVALRecord&) = delete;
  TKORVALRecord& operator=(const TKORVALRecord&) = delete;

  void Bind(TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
            const uint8_t* oldRecordBuffer);
  std::string TableName() const;
  int32_t RecordNumber() const noexcept { return FRecordNumber; }

  // The record dataset and what it shows.
  TKORVALRecordDataSet& DataSet() noexcept { return *FDataSet; }
  int FieldCount() const;
  fw::TField* Fields(int index) const;
  fw::TField* FieldByName(std::string_view fieldName) const;
  fw::TField* FindField(std::string_view fieldName) const;
  int32_t RecordID();
  std::string RecordHash();

  bool IsEditing() const;
  // Puts the record dataset into edit state.
  void BeginEdit();
  // Ends edit state; the changes already sit in the engine's buffer, so
  // posting keeps them and an unmodified record has nothing to cancel.
  void EndEdit() noexcept;
  bool Modified() const;

  bool IsNull(std::string_view fieldName) const;
  std::string AsString(std::string_view fieldName) const;
  int32_t AsInteger(std::string_view fieldName) const;
  double AsFloat(std::string_view fieldName) const;
  // The old record of an update or delete (its value before the write).
  std::string OldAsString(std::string_view fieldName) const;
  // Only in edit mode; a text CP932 cannot hold, or one longer than the
  // field, is refused.
  void SetAsString(std::string_view fieldName, std::string_view value);
  void SetAsInteger(std::string_view fieldName, int32_t value);
  void SetAsFloat(std::string_view fieldName, double value);

private:
  void CheckEditing() const;

  std::unique_ptr<TKORVALRecordDataSet> FDataSet;
  TDataCursor* FCursor = nullptr;
  int32_t FRecordNumber = 0;
  const uint8_t* FOldRecordBuffer = nullptr;
};

using TNotifyEvent = std::function<void()>;
using TTriggerEvent = std::function<void(TKORVALSession& session, TKORVALDatabase& database,
                                         const std::string& tableName, TKORVALRecord& record)>;
using TErrorEvent = std::function<void(TKORVALSession& session, TKORVALDatabase& database,
                                       const std::string& tableName, TKORVALRecord& record,
                                       const std::exception& e, fw::TDataAction& action)>;
// Tables: the list of a restricted transaction, or null for the whole
// database.
using TStartTransactionTriggerEvent = std::function<void(
    TKORVALSession& session, TKORVALDatabase& database, const std::vector<std::string>* tables)>;
using TEndTransactionTriggerEvent =
    std::function<void(TKORVALSession& session, TKORVALDatabase& database)>;
using TSQLTriggerEvent = std::function<void(TKORVALSession& session, TKORVALDatabase& database,
                                            TSQLStatementType statementType, const std::string& sql,
                                            double executionTime, int32_t rowsAffected)>;
// The cipher and compression that replace the engine's own (Blowfish,
// zlib) while they are assigned.
using TCryptoInitEvent =
    std::function<void(const uint8_t* key, int32_t keyLen, std::unique_ptr<TCipherState>& outData)>;
using TBlockEvent = std::function<void(TCipherState* data, uint8_t* blockBuffer)>;
using TCryptoResetEvent = std::function<void(TCipherState* data)>;
using TCompressEvent = std::function<void(const uint8_t* inBuffer, int32_t inBytes, uint8_t level,
                                          std::vector<uint8_t>& outBuffer)>;
using TDecompressEvent =
    std::function<void(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer)>;
// Result starts Null; Null or Unassigned give the SQL NULL.
using TCustomFunctionEvent = std::function<void(const std::string& functionName,
                                                TKORVALParams& params, fw::Variant& result)>;

// The text of a field before the full-text index splits it, and each word
// it would keep. UTF-8 both ways; a text CP932 cannot hold is an error of
// the write or search that split the text. A handler that raises fails
// that write or search the same way: the full-text index and TEXTSEARCH
// must always see a text split alike.
using TTextIndexFilterEvent = std::function<void(
    const std::string& tableName, const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(const std::string& tableName, const std::string& fieldName,
                       const std::string& textIndexToken, bool& include)>;

// The events of a database server (server_hooks.h): only a server fires
// them, and this engine never runs as one. Texts are UTF-8 but for the log
// record, which the handler gets as the server wrote it. User data is the
// handler's own object, never freed by the engine.
using TLogRecord = TDataLogRecord;
using TServerLogEvent = std::function<void(const TLogRecord& logRecord)>;
using TServerLogCountEvent = std::function<void(int32_t& logCount)>;
using TServerLogRecordEvent = std::function<void(int32_t number, TLogRecord& logRecord)>;
using TServerConnectEvent =
    std::function<void(bool isEncrypted, const std::string& connectAddress, void*& userData)>;
using TServerReconnectEvent =
    std::function<void(bool isEncrypted, const std::string& connectAddress, void* userData)>;
using TServerLoginEvent = std::function<void(const std::string& userName, void* userData)>;
using TServerLogoutEvent = std::function<void(void*& userData)>;
using TServerDisconnectEvent =
    std::function<void(void* userData, const std::string& lastConnectAddress)>;
using TServerScheduledEvent = std::function<void(const std::string& eventName, bool& completed)>;
// The handler reads the procedure's arguments from the session's
// RemoteParams and leaves its results there.
using TServerProcedureEvent =
    std::function<void(TKORVALSession& serverSession, const std::string& procedureName)>;

struct TKORVALEngineEvents {
  // Installed on the engine by InstallCodecHooks when assigned, removed
  // when cleared.
  TCryptoInitEvent OnCryptoInit;
  TBlockEvent OnEncryptBlock, OnDecryptBlock;
  TCryptoResetEvent OnCryptoReset;
  TCompressEvent OnCompress;
  TDecompressEvent OnDecompress;
  TTextIndexFilterEvent OnTextIndexFilter;
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter;
  TCustomFunctionEvent OnCustomFunction;
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger;
  TErrorEvent OnInsertError;
  TTriggerEvent BeforeUpdateTrigger, AfterUpdateTrigger;
  TErrorEvent OnUpdateError;
  TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnDeleteError;
  TStartTransactionTriggerEvent StartTransactionTrigger;
  TEndTransactionTriggerEvent CommitTrigger, RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;
  TNotifyEvent OnServerStart, OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;
  TServerProcedureEvent OnServerProcedure;
  TNotifyEvent OnStartup, OnShutdown;

  // Records of cursors whose before-trigger left them in edit mode, until
  // the after-trigger or the error event ends it.
  std::map<const TDataCursor*, TKORVALRecord> EditingRecords;
};

// Installs the cipher, compression and text-index trampolines of the
// assigned events and removes those of the others, so the engine's own
// routines serve them (no text filtering).
void InstallCodecHooks(TEngineHooks& hooks, TKORVALEngineRegistry& registry);

// Installs the trampolines of the record trigger, write error, transaction
// trigger, SQL trigger, function list and custom function hooks.
void InstallEngineEventHooks(TEngineHooks& hooks, TKORVALEngineRegistry& registry);

// Installs the trampolines of the twelve server events, or removes them
// (null registry). Each does nothing while its handler is empty. A server
// procedure runs on a session component of its own per server session
// (made on its first procedure, freed with that session), whose
// RemoteParams carry the arguments in and the results out; without a
// handler the reply is empty. Exceptions of the handlers propagate to the
// server.
void InstallServerEventHooks(TServerHooks& hooks, TKORVALEngineRegistry* registry);

}  // namespace korval
