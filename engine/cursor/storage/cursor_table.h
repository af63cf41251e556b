#pragma once
// What a cursor needs of the database that hands its table out (the table
// itself: TCursorTable, which the shared table object implements). The
// database object is presented as a TCursorDirectory by cursor_storage.h;
// the cursor calls nothing else of it, and tests give it a database of their
// own.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/database/table_modes.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/cursor_access.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

// Callbacks of maintenance work: each is called with the client data given
// with it; the Boolean result is ignored.
using pProgressCallback = bool (*)(void* clientData, uint16_t percentDone);
using pSteppedProgressCallback = bool (*)(void* clientData, std::string_view step,
                                          uint16_t percentDone);
using pLogCallback = bool (*)(void* clientData, std::string_view logMessage);
using pDataLostCallback = bool (*)(void* clientData, uint8_t cause, std::string_view contextInfo,
                                   bool& continueWork, bool& stopAsking);

template <typename F>
struct TCursorCallback {
  F Function = nullptr;
  void* ClientData = nullptr;
};

// The four callbacks of a cursor; all cleared when it closes.
struct TCursorCallbacks {
  TCursorCallback<pSteppedProgressCallback> SteppedProgress;
  TCursorCallback<pLogCallback> Log;
  TCursorCallback<pProgressCallback> Progress;
  TCursorCallback<pDataLostCallback> DataLost;

  // Every callback that is set takes the new client data.
  void Repoint(void* newClientData) noexcept {
    const auto repoint = [newClientData](auto& callback) {
      if (callback.Function != nullptr) callback.ClientData = newClientData;
    };
    repoint(SteppedProgress);
    repoint(Log);
    repoint(Progress);
    repoint(DataLost);
  }
};

// What the database's registration of a cursor reaches of it: the cursor
// resets itself when the database goes first, and its callbacks follow the
// client data the database is given.
class TDirectoryCursor {
public:
  virtual void Reset() noexcept = 0;
  virtual TCursorCallbacks& Callbacks() noexcept = 0;
  // The callbacks that are set, and the cursor's callback filters, take the
  // new client data (the owner of the cursor was replaced).
  virtual void CheckCallbacks(void* newClientData) noexcept = 0;
  // The server's number for the cursor; 0 locally.
  virtual int32_t RemoteID() const noexcept = 0;

protected:
  ~TDirectoryCursor() = default;
};

// How a cursor asks its database for the shared table of a name.
struct TOpenTableRequest {
  AnsiString TableName;
  AnsiString ErrorTableName;
  TTableOpenMode Mode;
};

// How the cursor gives the table back: the folder's own record.
using TCloseTableRequest = TTableCloseMode;

// Closed cursors that a directory keeps for its user's next opens (the
// SQL executor keeps its source cursors from one statement to the next):
// a type of the user's own, which the directory only owns.
class TSpareCursors {
public:
  virtual ~TSpareCursors() = default;
};

class TCursorDirectory {
public:
  virtual ~TCursorDirectory() = default;

  // The spare cursors kept for the next opens (null: none); the taker owns
  // them. Keeping frees those kept before; a directory that keeps none
  // frees them at once. The spares are freed before the directory.
  virtual std::unique_ptr<TSpareCursors> TakeSpareCursors() noexcept { return nullptr; }
  virtual void KeepSpareCursors(std::unique_ptr<TSpareCursors> spares) noexcept { spares.reset(); }

  // The shared table, opened for one more user (not owned by the cursor).
  // Raises the open's error with nothing changed.
  virtual TCursorTable* OpenDataTable(const TOpenTableRequest& request) = 0;
  virtual void CloseDataTable(TCursorTable* table, const TCloseTableRequest& request) = 0;
  virtual void AddDataCursor(TDirectoryCursor* cursor) = 0;
  virtual void RemoveDataCursor(TDirectoryCursor* cursor) noexcept = 0;

  // The name errors carry; the folder (or, on a server, the database's
  // name) that field origins carry.
  virtual AnsiString ProperDataDirectoryName() const = 0;
  virtual AnsiString OriginName() const = 0;
  // Commits a running transaction with a forced flush and releases its locks.
  virtual void CheckTransaction() = 0;

  // The session's settings the cursor obeys.
  virtual bool StrictChangeDetection() const = 0;
  virtual TLockProtocol LockProtocol() const = 0;
  // The engine's share of the table's record slots, in percent, up to
  // which a cursor keeps the sorted keys of the records its filters pass.
  // Directories without engine settings keep the engine's default.
  virtual uint8_t FilterIndexThreshhold() const { return 1; }

  // -------------------------------------------------------------------------
  // Record writing: the engine's hooks (nullptr: none installed) with the
  // session and database they report, and the session's last
  // auto-increment value.
  virtual TEngineHooks* EngineHooks() = 0;
  virtual THookSession* HookSession() = 0;
  virtual TDataDirectory* HookDataDirectory() = 0;
  virtual void SetSessionLastAutoInc(int32_t value) = 0;
};

}  // namespace korval
