#pragma once
// What a table's index and BLOB files share: the buffer cache of their
// pages or blocks (cache/buffered_file.h), what they know of their table
// (the names their errors carry, the engine's signature and limits, the
// table's cipher), the check of a file's version and signature, and
// positioned transfers under the file's lock section.
//
// A file owned by a table asks the table (TCacheTable) for all of that. A
// file made on its own (tools, tests) answers from the TTableFileParams it
// was given, through a stand-in table that never is in a transaction.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "engine/storage/cache/buffered_file.h"
#include "engine/storage/codec/engine_hooks.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/file/engine_file.h"

namespace korval {

// The table format version the engine writes; older ones can be upgraded.
constexpr uint8_t TABLE_FILE_VERSION = 6;

struct TTableFileParams {
  AnsiString TableName;
  AnsiString DatabaseName;
  TMD5Digest SignatureDigest;     // the engine's
  int64_t MaximumFileSize = 0;    // the engine's limit; 0 = none
  bool ForceBufferFlush = false;  // the session asks for flushes after writes
  // An encrypted table's cipher: every header, definition block, page and
  // block passes through it as one buffer. Null: not encrypted.
  TEngineHooks* CipherHooks = nullptr;
  TCipherState* Cipher = nullptr;

  TErrorNames Names() const { return TErrorNames().Table(TableName).Database(DatabaseName); }
  bool Encrypted() const noexcept { return Cipher != nullptr && CipherHooks != nullptr; }
  void Encipher(std::span<uint8_t> buffer) const;
  void Decipher(std::span<uint8_t> buffer) const;
};

// Raises KORVAL_OLDVERSION for a version below 6, KORVAL_BADSIGNATURE for any
// other version but 6 and for a signature that is neither the engine's nor
// the digest of the default signature text.
void CheckFileVersion(const TTableFileParams& params, uint8_t versionNum,
                      const TMD5Digest& fileSignature);
void CheckFileVersion(const TErrorNames& names, const TMD5Digest& engineSignature,
                      uint8_t versionNum, const TMD5Digest& fileSignature);

// Where header repairs write their findings (the cursor's log).
using TRepairLog = std::function<void(const AnsiString& message)>;

// The table a file made on its own answers to: names, signature, limits,
// flush setting and cipher from the parameters.
class TParamsCacheTable final : public TCacheTable {
public:
  explicit TParamsCacheTable(const TTableFileParams& params);
  const TTableFileSettings& FileSettings() const override { return FSettings; }
  AnsiString TableName() const override { return FParams.TableName; }
  AnsiString ProperDataDirectoryName() const override { return FParams.DatabaseName; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool Encrypted() const override { return FParams.Encrypted(); }
  void Encrypt(uint8_t* buffer, int32_t bufferSize) override;
  void Decrypt(uint8_t* buffer, int32_t bufferSize) override;

private:
  const TTableFileParams& FParams;
  TTableFileSettings FSettings;
  bool FWrittenTo = false;
};

// An engine file of a table with its buffer cache. Every seek and the
// transfer after it run between LockFile and UnlockFile, as all openers
// share the operating-system position.
class TTableFile : public TBufferedFile {
public:
  // `table` owns the file and outlives it; nullptr: the file answers from
  // `params` on its own.
  TTableFile(TTableFileParams params, TFileRegistry* registry, TCacheTable* table = nullptr)
      : TBufferedFile(table != nullptr ? table : &FOwnTable, registry),
        FParams(std::move(params)),
        FOwnTable(FParams) {}

  AnsiString GetProperFileName() const override { return FDataTable->TableName(); }
  TTableFileParams& Params() noexcept { return FParams; }
  const TTableFileParams& Params() const noexcept { return FParams; }

  // The names this file's errors carry: the table's and the database's.
  TErrorNames Names() const {
    return TErrorNames()
        .Table(FDataTable->TableName())
        .Database(FDataTable->ProperDataDirectoryName());
  }

protected:
  // Reads exactly bytes.size() bytes at `offset` (9217 when fewer arrive).
  void ReadAt(int64_t offset, std::span<uint8_t> bytes);
  void WriteAt(int64_t offset, std::span<const uint8_t> bytes);
  // Ends the file at `offset`.
  void CutAt(int64_t offset);
  // The table's cipher, in place; nothing for a plain table.
  void Encipher(std::span<uint8_t> buffer) const;
  void Decipher(std::span<uint8_t> buffer) const;
  // The engine's limit on a file's size; 0 = none.
  int64_t MaximumFileSize() const { return Settings().MaximumFileSize; }

  TTableFileParams FParams;

private:
  TParamsCacheTable FOwnTable;
};

}  // namespace korval
