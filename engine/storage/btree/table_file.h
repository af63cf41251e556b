#pragma once
// What a table's index and BLOB files share: what they know of their table
// (the names their errors carry, the engine's signature and limits, the
// table's cipher), the check of a file's version and signature, and
// positioned transfers under the file's lock section.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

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

// Where header repairs write their findings (the cursor's log).
using TRepairLog = std::function<void(const AnsiString& message)>;

// An engine file of a table. Every seek and the transfer after it run between
// LockFile and UnlockFile, as all openers share the operating-system position.
class TTableFile : public TEngineFile {
public:
  TTableFile(TTableFileParams params, TFileRegistry* registry)
      : TEngineFile(registry), FParams(std::move(params)) {}

  AnsiString GetProperFileName() const override { return FParams.TableName; }
  TTableFileParams& Params() noexcept { return FParams; }
  const TTableFileParams& Params() const noexcept { return FParams; }

protected:
  // Reads exactly bytes.size() bytes at `offset` (9217 when fewer arrive).
  void ReadAt(int64_t offset, std::span<uint8_t> bytes);
  void WriteAt(int64_t offset, std::span<const uint8_t> bytes);
  // Ends the file at `offset`.
  void CutAt(int64_t offset);

  TTableFileParams FParams;
};

}  // namespace korval
