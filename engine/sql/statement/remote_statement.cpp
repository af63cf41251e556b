/*
 * Runs a statement on the server through the session's channel, one request per step. The
 * constructor obtains the server's id for the statement, Prepare sends the text and keeps the
 * description returned, SetParameters packs the values, Execute sends them and builds the result
 * cursor, and Free releases the server's statement. Prepare must succeed before Execute, because
 * the kind it stores decides how the execution reply is read. Items have to be packed and unpacked
 * in the exact order used here, with some present only from a given server version. Callbacks that
 * arrive during a request are handed to the owning TQueryStatement by ServeCallback.
 */
#include "engine/sql/statement/remote_statement.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/remote/cursor_remote_codec.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/session/remote_items.h"
#include "engine/storage/session/request_names.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/table/field_definition_format.h"

namespace korval {
namespace {

// Servers from these versions take or give the items named.
constexpr int64_t TableNameVersion = 40100;       // the prepared statement's table
constexpr int64_t ParameterCountVersion = 40300;  // the prepared parameter count
// The table names in the reply to an executed START TRANSACTION.
constexpr int64_t TransactionTablesVersion = 40600;
constexpr int64_t TextOffsetsVersion = 40900;  // line and column of the text
// The plan flag in the execute request and the plan text in its reply.
constexpr int64_t PlanVersion = 41100;

// A BLOB parameter's slot: its byte count and the index of its bytes.
constexpr uint16_t BlobSlotSize = 8;

std::vector<uint8_t> ByteAnswer(bool value) { return {static_cast<uint8_t>(value ? 1 : 0)}; }

}  // namespace

// An exchange that throws leaves no object behind, so the destructor, and with it Free, does not
// run.
TRemoteStatement::TRemoteStatement(TQueryStatement& statement, TDataDirectory& database)
    : FStatement(statement), FDatabase(database) {
  TRemoteRequest request(Channel(), REQUEST_CREATESTMT);
  request.PackInteger(database.RemoteID());
  request.Exchange();
  FRemoteID = UnpackInteger(request.Channel());
}

TRemoteStatement::~TRemoteStatement() { Free(); }

// Asked of the session for each request; no channel is kept here between requests.
TRemoteChannel& TRemoteStatement::Channel() const {
  return FDatabase.DataSession().ConnectedChannel();
}

TRemoteStatement::TPrepared TRemoteStatement::Prepare(std::string_view sqlText, int32_t lineOffset,
                                                      int32_t columnOffset, bool wantLiveResult,
                                                      int32_t maxNumOfRows) {
  // The text ends at its first zero byte. Without one, find gives npos and min brings it back to
  // the full size.
  sqlText = sqlText.substr(0, std::min(sqlText.find('\0'), sqlText.size()));
  if (sqlText.size() > static_cast<size_t>(INT32_MAX)) RaiseError(KORVAL_UNCOMPRESS);
  TRemoteRequest request(Channel(), REQUEST_PREPARESTMT);
  TRemoteChannel& channel = request.Channel();
  request.PackInteger(FRemoteID);
  request.PackInteger(static_cast<int32_t>(sqlText.size()));
  request.PackString(sqlText);
  request.PackBoolean(wantLiveResult);
  request.PackInteger(maxNumOfRows);
  // An older server does not expect these two numbers, so they may only be sent from this version
  // on.
  if (channel.PeerVersion() >= TextOffsetsVersion) {
    request.PackInteger(lineOffset);
    request.PackInteger(columnOffset);
  }
  request.Exchange();
  TPrepared prepared;
  prepared.Kind = UnpackByte(channel);
  // skUnknown is what Execute takes to mean "not prepared", so a reply may not bring it in as a
  // valid kind.
  if (prepared.Kind == skUnknown || prepared.Kind > skRestore) RaiseError(KORVAL_UNCOMPRESS);
  prepared.IsLiveResult = UnpackBoolean(channel);
  prepared.InPlaceResult = UnpackBoolean(channel);
  prepared.SelectAllColumns = UnpackBoolean(channel);
  if (channel.PeerVersion() >= ParameterCountVersion) {
    prepared.ParametersCount = UnpackCount(channel);
    // Lets the caller tell a count of 0 from a server that gave no count.
    prepared.ParametersCounted = true;
  }
  if (prepared.Kind == skSelect) {
    for (int32_t count = UnpackCount(channel); count > 0; --count) {
      prepared.ResultColumns.push_back(
          DecodeFieldDefinition(UnpackItem(channel, FIELD_DEFINITION_SIZE), AnsiString()));
    }
  } else if (channel.PeerVersion() >= TableNameVersion) {
    prepared.TableName = channel.UnpackString();
  }
  // Stored only once the whole reply has been read; a reply that fails halfway leaves the previous
  // description in place.
  FPrepared = prepared;
  return prepared;
}

// Repacks the parameters from the caller's record into a compact one: each slot is a flag byte
// followed by DataSize value bytes, with offsets counted afresh from 0. A 4-byte integer followed
// by a 10-byte text gets offsets 0 and 5, 16 bytes in all. `definitions` must hold at least
// `count` entries. The list is built aside and moved in at the end, so an error keeps the earlier
// parameters.
void TRemoteStatement::SetParameters(size_t count,
                                     std::span<const TFieldDefinition* const> definitions,
                                     const uint8_t* recordBuffer) {
  TParameterList list;
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    TFieldDefinition d = *definitions[i];
    const uint8_t* at = recordBuffer + d.Offset;
    const bool blob = d.DataType == DATATYPE_BLOB;
    if (blob) d.DataSize = BlobSlotSize;
    // Offsets are 16-bit, so the packed record must stay within 65535 bytes for the cast below to
    // lose nothing.
    if (offset + d.DataSize + 1 > UINT16_MAX) FStatement.ExecuteError("Too many parameter values");
    d.Offset = static_cast<uint16_t>(offset);
    offset += size_t{d.DataSize} + 1;
    list.Values.resize(offset, 0);
    // Taken after the resize, which may move the bytes.
    uint8_t* slot = list.Values.data() + d.Offset;
    slot[0] = at[0] == 1 ? 1 : 0;
    if (!blob) {
      if (d.DataSize > 0) std::memcpy(slot + 1, at + 1, d.DataSize);
    } else {
      // The bytes travel beside the record, and the slot holds only their count and index. For a
      // second BLOB of 3 bytes the slot gets 3 and 1. The index is read before push_back, and a
      // BLOB marked NULL gets an entry too, which keeps the numbering in step.
      const std::span<const uint8_t> bytes = FStatement.BlobParameterBytes(at);
      std::vector<uint8_t> data(bytes.begin(), bytes.end());
      EncodeFixed32(slot + 1, static_cast<uint32_t>(data.size()));
      EncodeFixed32(slot + 5, static_cast<uint32_t>(list.Blobs.size()));
      list.Blobs.push_back(std::move(data));
    }
    list.Definitions.push_back(std::move(d));
  }
  FParameters = std::move(list);
}

int32_t TRemoteStatement::Execute(TCursorDirectory& directory) {
  // This also catches a statement that was freed, since Free clears FPrepared.
  if (FPrepared.Kind == skUnknown)
    FStatement.ExecuteError("The statement is not a prepared statement");
  const TStatementCallbacks& callbacks = FStatement.Callbacks();
  // Read once, so that the flag sent, the reply read and the plan filled in below all agree.
  const bool plan = FStatement.Plan().Enabled();
  // The server replaces its result set at every execution.
  FResult.reset();
  TRemoteRequest request(Channel(), REQUEST_EXECUTESTMT);
  TRemoteChannel& channel = request.Channel();
  request.PackInteger(FRemoteID);
  channel.PackParameters(FParameters);
  if (channel.PeerVersion() >= PlanVersion) request.PackBoolean(plan);
  // The three progress callbacks share one flag; setting any of them turns it on.
  request.PackBoolean(callbacks.AbortProgress.Function != nullptr ||
                      callbacks.Progress.Function != nullptr ||
                      callbacks.SteppedProgress.Function != nullptr);
  request.PackBoolean(callbacks.DataLost.Function != nullptr);
  request.PackBoolean(callbacks.Log.Function != nullptr);
  // Must come before Exchange, during which the server's callbacks arrive.
  request.ServeCallbacks(this);
  request.Exchange();
  // The reply is read in full into locals before the fields and the database's transaction are
  // touched, so a broken reply changes neither. The previous result cursor is already gone by
  // then.
  const double executionTime = UnpackDouble(channel);
  const int32_t rowsAffected = UnpackInteger(channel);
  AnsiString planText;
  if (plan && channel.PeerVersion() >= PlanVersion) planText = channel.UnpackString();
  std::vector<AnsiString> tables;
  if (FPrepared.Kind == skStartTransaction && channel.PeerVersion() >= TransactionTablesVersion) {
    for (int32_t count = UnpackCount(channel); count > 0; --count)
      tables.push_back(channel.UnpackString());
  }
  std::unique_ptr<TRemoteCursor> result;
  if (FPrepared.Kind == skSelect) result = UnpackResultSet(directory, channel);
  FExecutionTime = executionTime;
  FRowsAffected = rowsAffected;
  FResult = std::move(result);
  if (plan) {
    // The old plan goes even when the server sent no text. Trailing line ends are cut, so
    // "a\r\n\r\n" is added as "a".
    FStatement.Plan().Clear();
    while (planText.ends_with("\r\n")) planText.resize(planText.size() - 2);
    if (!planText.empty()) FStatement.Plan().Add(planText);
  }
  // The server has changed its transaction; the database follows without
  // asking it again.
  if (FPrepared.Kind == skStartTransaction) FDatabase.StartTransaction(tables, true);
  // With no transaction open on this side, an executed COMMIT or ROLLBACK changes nothing here.
  if (FPrepared.Kind == skCommit && FDatabase.InTransaction())
    FDatabase.CommitTransaction({.NoRemoteCall = true});
  if (FPrepared.Kind == skRollback && FDatabase.InTransaction())
    FDatabase.RollbackTransaction(true);
  return rowsAffected;
}

// The result set as the server opened it: made and opened here without a
// request, its table described from the reply, then its fields and state.
std::unique_ptr<TRemoteCursor> TRemoteStatement::UnpackResultSet(TCursorDirectory& directory,
                                                                 TRemoteChannel& reply) {
  auto cursor = std::make_unique<TRemoteCursor>(directory, true);
  cursor->UnpackResultSetInfo(reply);
  cursor->OpenCursor(false, true);
  // The table is looked up after the cursor is opened, and its description must be unpacked before
  // the field definitions are refreshed from it. Each unpacking step continues in the reply where
  // the last one stopped, so none can be moved or skipped.
  auto* table = dynamic_cast<TDataTable*>(cursor->DataTable());
  if (table == nullptr) RaiseError(KORVAL_UNCOMPRESS);
  table->Remote().UnpackStaticTableInfo(reply);
  cursor->Definitions().RefreshFieldDefinitions();
  cursor->UnpackResultSetFields(reply);
  cursor->UnpackResultSetCursorInfo(reply);
  return cursor;
}

// The cursor stays owned here; the pointer is good until the next Execute or Free.
TDataCursor* TRemoteStatement::ResultCursor() const noexcept { return FResult.get(); }

void TRemoteStatement::SaveResultToTable(std::string_view newDataDirectoryName,
                                         std::string_view newTableName, bool sendProgress) {
  // Only the names and the progress flag are sent, no rows: the result saved is the one the server
  // holds under this id.
  TRemoteRequest request(Channel(), REQUEST_SAVERESULT);
  request.PackInteger(FRemoteID);
  request.PackString(newDataDirectoryName);
  request.PackString(newTableName);
  request.PackBoolean(sendProgress);
  request.ServeCallbacks(this);
  request.Exchange();
}

// May be called more than once: the id is set to 0 before the request, so a later call, such as
// the destructor's, sends nothing even if the first request failed. The result cursor is let go
// before the server's statement.
void TRemoteStatement::Free() noexcept {
  FResult.reset();
  if (FRemoteID == 0) return;
  const int32_t remoteID = std::exchange(FRemoteID, 0);
  FPrepared = {};
  try {
    TRemoteRequest request(Channel(), REQUEST_FREESTMT);
    request.PackInteger(remoteID);
    request.Exchange();
  } catch (...) {
    // The handle goes whether or not the server heard of it.
  }
}

TRemoteCallbackHandler::TServed TRemoteStatement::ServeCallback(
    uint16_t callbackType, TRemoteChannel& channel, std::vector<std::vector<uint8_t>>& answer) {
  // Each case must unpack all the items its callback type carries, in order. Answered means that
  // `answer` goes back to the server; the progress and log notices expect none.
  switch (callbackType) {
    case CALLBACK_PROGRESS:
      FStatement.Progress(UnpackWord(channel));
      return TServed::NotAnswered;
    case CALLBACK_ABORTPROGRESS: {
      const uint16_t percent = UnpackWord(channel);
      bool abort = false;
      FStatement.AbortProgress(percent, abort);
      answer.push_back(ByteAnswer(abort));
      return TServed::Answered;
    }
    case CALLBACK_STEPPEDPROGRESS: {
      // Unpacked in its own statement because C++ does not fix the order in which call arguments
      // are evaluated, and the text comes before the percentage.
      const AnsiString step = channel.UnpackString();
      FStatement.SteppedProgress(step, UnpackWord(channel));
      return TServed::NotAnswered;
    }
    case CALLBACK_LOG:
      FStatement.Log(channel.UnpackString());
      return TServed::NotAnswered;
    case CALLBACK_DATALOST: {
      const uint8_t cause = UnpackByte(channel);
      const AnsiString context = channel.UnpackString();
      // Both flags start from the server's values and go back in the same order after the handler
      // has had its say.
      bool continueWork = UnpackBoolean(channel);
      bool stopAsking = UnpackBoolean(channel);
      FStatement.DataLost(cause, context, continueWork, stopAsking);
      answer.push_back(ByteAnswer(continueWork));
      answer.push_back(ByteAnswer(stopAsking));
      return TServed::Answered;
    }
    default:
      return TServed::Unknown;
  }
}

}  // namespace korval
