#pragma once
// The remote half of a statement handle: on a remote session's database the
// handle's operations are requests the server runs on a statement of its
// own (request_names.h), one request per call after the call's own checks.
// The handle (TQueryStatement) makes one of these when its database is
// remote and forwards to it; nothing is parsed or executed here.
//
// Requests and replies, item by item:
//   790 create:  the database's remote ID (4); reply: the statement's remote
//                ID (4).
//   800 prepare: the statement's ID (4), the text's length (4), the text up
//                to its first zero byte, live result wanted (1), row limit
//                (4), and to servers from 40900 the line and column offsets
//                (4 each); reply: the statement kind (1), live (1), in-place
//                (1), select-all (1), from 40300 the parameter count (4),
//                then for a SELECT its result columns (count (4), then each
//                768-byte field definition), otherwise from 40100 the table
//                the statement targets.
//   810 execute: the statement's ID (4), the parameters as a parameter
//                list (count (2), each 768-byte definition, each value with
//                its null flag, BLOB bytes after their slot), to servers
//                from 41100 the plan flag (1), then whether the server
//                relays progress, data-lost questions and log lines (1
//                each); reply: the execution time in seconds (8), the rows
//                affected (4), from 41100 when a plan was asked for the plan
//                text, for START TRANSACTION from 40600 the restricted
//                table list (count (4), each name), and for a SELECT the
//                result set: the cursor's information (remote ID (4), table
//                name, exclusive, temporary, result set, source table (1
//                each)), the table's information as an open reply carries
//                it, the result's field mapping, the order and the cursor
//                state (TRemoteCursor::UnpackResultSet…).
//   820 free:    the statement's ID (4); a failure is ignored.
//   830 save result: the statement's ID (4), the database name, the table
//                name, send progress (1).
// The server's callbacks during 810 and 830 carry no cursor ID: 2 progress
// (percent (2)), 3 progress that may stop (percent (2); answer: stop (1)),
// 4 stepped progress (step, percent (2)), 5 a log line, 6 data lost (cause
// (1), context, continue (1), stop asking (1); answer: continue, stop
// asking), each to the handle's relay of the same kind.
//
// A reply is read whole and checked before the handle takes any of it
// (KORVAL_UNCOMPRESS for one that does not fit). After the transaction
// statements the database's own transaction state follows the server's
// (the local bookkeeping without a second request).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/session/remote_channel.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TCursorDirectory;
class TDataCursor;
class TDataDirectory;
class TQueryStatement;
class TRemoteCursor;
struct TFieldDefinition;

class TRemoteStatement final : private TRemoteCallbackHandler {
public:
  // Request 790: the server makes its statement on `database`'s twin.
  TRemoteStatement(TQueryStatement& statement, TDataDirectory& database);
  // Frees the result set and the server's statement (820).
  ~TRemoteStatement();
  TRemoteStatement(const TRemoteStatement&) = delete;
  TRemoteStatement& operator=(const TRemoteStatement&) = delete;

  int32_t RemoteID() const noexcept { return FRemoteID; }

  // Request 800. Returns what the handle keeps of the reply.
  struct TPrepared {
    uint8_t Kind = 0;
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    bool ParametersCounted = false;  // servers before 40300 give no count
    AnsiString TableName;
    std::vector<TFieldDefinition> ResultColumns;  // SELECT only
  };
  TPrepared Prepare(std::string_view sqlText, int32_t lineOffset, int32_t columnOffset,
                    bool wantLiveResult, int32_t maxNumOfRows);
  const TPrepared& Prepared() const noexcept { return FPrepared; }

  // The caller's parameter values (TQueryStatement::SetStatementParameters
  // describes the buffer), copied for the next executions: BLOB bytes are
  // copied from the address the buffer holds.
  void SetParameters(size_t count, std::span<const TFieldDefinition* const> definitions,
                     const uint8_t* recordBuffer);

  // Request 810; the rows affected. A SELECT's result set is made in
  // `directory` (which outlives it) and kept until the next execution.
  int32_t Execute(TCursorDirectory& directory);
  double ExecutionTime() const noexcept { return FExecutionTime; }
  int32_t RowsAffected() const noexcept { return FRowsAffected; }
  // The SELECT's result set of the last execution, or null.
  TDataCursor* ResultCursor() const noexcept;

  // Request 830.
  void SaveResultToTable(std::string_view newDataDirectoryName, std::string_view newTableName,
                         bool sendProgress);

  // Request 820 once; the result set goes first (its twin goes with the
  // server's statement). Never raises.
  void Free() noexcept;

private:
  TRemoteChannel& Channel() const;
  TServed ServeCallback(uint16_t callbackType, TRemoteChannel& channel,
                        std::vector<std::vector<uint8_t>>& answer) override;
  std::unique_ptr<TRemoteCursor> UnpackResultSet(TCursorDirectory& directory,
                                                 TRemoteChannel& reply);
  void FollowTransaction(TRemoteChannel& reply);

  TQueryStatement& FStatement;
  TDataDirectory& FDatabase;
  int32_t FRemoteID = 0;
  TPrepared FPrepared;
  TParameterList FParameters;
  double FExecutionTime = 0;
  int32_t FRowsAffected = 0;
  std::unique_ptr<TRemoteCursor> FResult;
};

}  // namespace korval
