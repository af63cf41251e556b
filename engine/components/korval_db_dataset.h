#pragma once
// TKORVALDBDataSet: a dataset that names its database and session by text
// and opens the database component through the session whenever it needs
// it. Each need is a flag (0 an open cursor, 3 a maintenance call, 4 field
// definitions, 5 index definitions); the first flag opens the database and
// registers the dataset with it, the last one cleared lets it go again.
//
// The dataset's cursors live in a cursor directory of its own over the
// database's engine object, made with the first flag and freed with the
// last, after every cursor of the dataset has gone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/components/korval_dataset.h"

namespace korval {

class TDataDirectory;
class TKORVALDatabase;
class TKORVALSession;
class TStorageDirectory;

// `name` with every "/" as "\", as the engine spells folders.
std::string WithBackslashes(std::string_view name);

class TKORVALDBDataSet : public TKORVALDataSet {
public:
  static constexpr int dbOpen = 0, dbPrepared = 1, dbMaintenance = 3, dbFieldDefs = 4,
                       dbIndexDefs = 5, dbProvider = 6;

  explicit TKORVALDBDataSet(fw::TComponent* owner = nullptr);
  ~TKORVALDBDataSet() override;

  TKORVALDatabase* Database() const noexcept { return FDatabase; }
  TDataDirectory* DBHandle() const;
  // The database's session; else the session named SessionName, else the
  // default session.
  TKORVALSession* DBSession() const;
  const std::string& DatabaseName() const noexcept { return FDatabaseName; }
  // "/" becomes "\"; a changed name needs a closed dataset that holds no
  // database.
  void SetDatabaseName(std::string_view value);
  const std::string& SessionName() const noexcept { return FSessionName; }
  void SetSessionName(std::string_view value);

  // Sets or clears one reason to hold the database; true when it was set.
  virtual bool SetDBFlag(int flag, bool value);
  bool DBFlag(int flag) const noexcept {
    return flag >= 0 && flag < 16 && (FDBFlags & (1u << flag)) != 0;
  }
  // Closes the dataset (the database closes its datasets this way).
  virtual void Disconnect() { Close(); }

  // Text files and the dataset stream form: a table works on its open
  // cursor or one of the call, a query on its open result.
  virtual int32_t ImportTable(std::string_view fileName,
                              const TTextTransferSettings& settings = {}) = 0;
  virtual int32_t ExportTable(std::string_view fileName,
                              const TTextTransferSettings& settings = {}) = 0;
  virtual void LoadFromStream(fw::TStream& source) = 0;
  virtual void SaveToStream(fw::TStream& destination) = 0;

protected:
  // Called when the last flag goes, before the dataset's cursor directory
  // and the database: what still holds cursors of the directory lets go.
  virtual void DatabaseReleasing() noexcept {}
  // A database component freed while this dataset still holds it (it closed
  // the dataset first) is let go without being asked anything.
  void Notification(fw::TComponent* component, fw::TOperation operation) override;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  // The cursor directory of the database in use (a flag must be set).
  TStorageDirectory& CursorDirectory();

  // Holds a database flag for a scope.
  class TDBFlagScope {
  public:
    TDBFlagScope(TKORVALDBDataSet& dataSet, int flag)
        : FDataSet(dataSet), FFlag(flag), FPrevious(dataSet.SetDBFlag(flag, true)) {}
    ~TDBFlagScope() {
      if (!FPrevious) FDataSet.ReleaseDBFlag(FFlag);
    }
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

  private:
    TKORVALDBDataSet& FDataSet;
    int FFlag;
    bool FPrevious;
  };

private:
  void ReleaseDBFlag(int flag) noexcept;
  // The database is closing: the dataset closes (a query also unprepares)
  // and lets it go without closing it again.
  void DatabaseDisconnecting() noexcept;
  // A database component named with a session made after it still sits in
  // the default session; it moves to its own session before it is opened.
  void CheckDatabaseSession();
  TKORVALDatabase* OpenDatabase();
  void CloseDatabase(TKORVALDatabase* database) noexcept;

  uint16_t FDBFlags = 0;
  TKORVALDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
  std::unique_ptr<TStorageDirectory> FCursorDirectory;
  bool FDatabaseGoing = false;
};

}  // namespace korval
