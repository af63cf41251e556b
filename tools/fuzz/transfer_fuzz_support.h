#pragma once
// A database on a private temporary folder for the transfer fuzz targets:
// one engine and session for the process, the folder removed at exit.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/cursor/storage/cursor_storage.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/os/os_paths.h"
#include "engine/storage/session/data_engine.h"

namespace korval::fuzzing {

class TFuzzDatabase {
public:
  // The database lives in <root>/db/; the root holds only what a target puts
  // there itself.
  TFuzzDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korval_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Root = pattern + "/";
    std::filesystem::create_directories(Root + "db");
    FEngine.Initialize("korval.lck");
    FEngine.StartDataSession(FSession);
    FSession->SetLockRetries(1);
    FSession->SetLockWait(1);
    if (!FromNativePath(Root + "db/", FolderPath)) std::abort();
    Database =
        std::make_unique<TDataDirectory>(*FSession, "db", FolderPath, SharedDirectoryTables());
    Directory = std::make_unique<TStorageDirectory>(*Database);
  }
  ~TFuzzDatabase() {
    Directory.reset();
    Database.reset();
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }

  AnsiString Engine(const std::string& native) const {
    AnsiString path;
    if (!FromNativePath(native, path)) std::abort();
    return path;
  }

  std::string Root;
  AnsiString FolderPath;
  std::unique_ptr<TDataDirectory> Database;
  std::unique_ptr<TStorageDirectory> Directory;

private:
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
};

}  // namespace korval::fuzzing
