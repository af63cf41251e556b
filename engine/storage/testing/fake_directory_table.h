#pragma once
// A table object for the tests of the database's bookkeeping: it keeps no
// files, logs what the database asks of it ("open:a", "start:a",
// "commit:a", "rollback:a", ...), fails the calls a test names, and takes
// and gives back its transaction byte in the real lock file, so two
// database objects meet in the operating system's locks as real tables do.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/database/data_directory.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"

namespace korval::testing {

struct TTableLog {
  std::vector<std::string> Events;
  // "commit:b" -> engine error code the call raises.
  std::map<std::string, int32_t> Failures;
  int32_t Freed = 0;

  void Record(const std::string& event) {
    Events.push_back(event);
    auto failure = Failures.find(event);
    if (failure != Failures.end()) RaiseError(static_cast<uint16_t>(failure->second));
  }
  // The events of one kind ("commit"), table names in order.
  std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> names;
    for (const std::string& event : Events) {
      if (event.rfind(kind + ":", 0) == 0) names.push_back(event.substr(kind.size() + 1));
    }
    return names;
  }
};

class TFakeTable : public TDirectoryTable {
public:
  TFakeTable(TDataDirectory& directory, const TDirectoryTableSpec& spec, TTableLog& log)
      : FDirectory(directory),
        FName(spec.TableName),
        FExclusive(spec.Exclusive),
        FTemporary(spec.Temporary),
        FLog(log) {}
  ~TFakeTable() override {
    ReleaseByte();
    ++FLog.Freed;
  }

  const AnsiString& TableName() const noexcept override { return FName; }
  int32_t UseCount() const noexcept override { return FUseCount; }
  int32_t ClientUseCount() const noexcept override { return FClientUseCount; }
  void IncClientUseCount() noexcept override { ++FClientUseCount; }
  void DecClientUseCount() noexcept override {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  bool Exclusive() const noexcept override { return FExclusive; }
  void SetExclusive(bool value) noexcept override { FExclusive = value; }
  bool Temporary() const noexcept override { return FTemporary; }
  void SetTemporary(bool value) noexcept override { FTemporary = value; }
  bool InTransaction() const noexcept override { return FInTransaction; }
  int32_t LockTableID() const noexcept override {
    return FEntry != nullptr ? FEntry->TableID() : 0;
  }

  void CreateTable(const TTableCreateParams&) override {
    FLog.Record("create:" + FName);
    Register();
    ++FUseCount;
  }
  void OpenTable(bool systemOpen, bool) override {
    FLog.Record("open:" + FName);
    Register();
    if (!systemOpen) ++FUseCount;
  }
  void CloseTable(bool, bool systemOpen) override {
    FLog.Record("close:" + FName);
    if (!systemOpen && FUseCount > 0) --FUseCount;
  }
  void RenameTable(TDataDirectory*, const AnsiString& newName, bool) override {
    FLog.Record("rename:" + FName + ">" + newName);
  }
  void DeleteTable() override { FLog.Record("delete:" + FName); }

  void StartTransaction() override {
    FLog.Record("start:" + FName);
    if (FEntry != nullptr) FOwnByte = FEntry->TransLock();
    FInTransaction = true;
  }
  void CommitTransaction(TCommitOptions options) override {
    try {
      FLog.Record(std::string(options.ForceFlush ? "commit!:" : "commit:") + FName);
    } catch (...) {
      // A failed write leaves the transaction with its locks given back.
      LeaveTransaction();
      throw;
    }
    if (options.ReleaseLocks) LeaveTransaction();
  }
  void FinishCommit(bool) override {
    FLog.Record("finish:" + FName);
    LeaveTransaction();
  }
  void RollbackTransaction() override {
    if (!FInTransaction) return;
    LeaveTransaction();
    FLog.Record("rollback:" + FName);
  }

private:
  void Register() {
    if (!FExclusive && FEntry == nullptr) FEntry = &FDirectory.Locks().AddDataTable(FName);
  }
  void LeaveTransaction() {
    ReleaseByte();
    FInTransaction = false;
  }
  // Only the byte this table took itself: the database transaction lock
  // gives its bytes back as one range.
  void ReleaseByte() noexcept {
    if (!FOwnByte) return;
    FOwnByte = false;
    try {
      FEntry->TransUnlock();
    } catch (...) {}
  }

  TDataDirectory& FDirectory;
  AnsiString FName;
  bool FExclusive;
  bool FTemporary;
  TTableLog& FLog;
  TDataTableLocks* FEntry = nullptr;
  int32_t FUseCount = 0;
  int32_t FClientUseCount = 0;
  bool FInTransaction = false;
  bool FOwnByte = false;
};

inline TDirectoryTableFactory FakeTables(TTableLog& log) {
  return [&log](TDataDirectory& directory, const TDirectoryTableSpec& spec) {
    return std::unique_ptr<TDirectoryTable>(std::make_unique<TFakeTable>(directory, spec, log));
  };
}

}  // namespace korval::testing
