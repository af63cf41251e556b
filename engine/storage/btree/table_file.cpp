/*
 * Runs a table's buffers through its cipher, checks a file's version and signature, and moves
 * bytes at given offsets under the file lock. The transfers do not touch the cipher, so callers
 * must encipher before WriteAt and decipher after ReadAt themselves.
 */
#include "engine/storage/btree/table_file.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"

namespace korval {

void TTableFileParams::Encipher(std::span<uint8_t> buffer) const {
  if (Encrypted()) CipherHooks->Encrypt(Cipher, buffer.data(), static_cast<int32_t>(buffer.size()));
}

void TTableFileParams::Decipher(std::span<uint8_t> buffer) const {
  if (Encrypted()) CipherHooks->Decrypt(Cipher, buffer.data(), static_cast<int32_t>(buffer.size()));
}

void CheckFileVersion(const TTableFileParams& params, uint8_t versionNum,
                      const TMD5Digest& fileSignature) {
  if (versionNum != TABLE_FILE_VERSION) {
    RaiseError(versionNum < TABLE_FILE_VERSION ? KORVAL_OLDVERSION : KORVAL_BADSIGNATURE,
               params.Names());
  }
  static const TMD5Digest defaultDigest = MD5DigestString(DefaultSignature);
  if (fileSignature != params.SignatureDigest && fileSignature != defaultDigest)
    RaiseError(KORVAL_BADSIGNATURE, params.Names());
}

namespace {

// Holds the file's lock section around a seek and its transfer.
class TFileLockGuard {
public:
  // If LockFile throws, the destructor does not run, so no unlock follows a lock that was not
  // taken.
  explicit TFileLockGuard(TEngineFile& file) : FFile(file) { FFile.LockFile(); }
  ~TFileLockGuard() { FFile.UnlockFile(); }
  // A copy would unlock the same section a second time.
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

private:
  TEngineFile& FFile;
};

}  // namespace

void TTableFile::ReadAt(int64_t offset, std::span<uint8_t> bytes) {
  TFileLockGuard lock(*this);
  // The guard also unlocks when Read raises on a short transfer.
  Seek(offset, SeekFromBeginning);
  Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
}

void TTableFile::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
  TFileLockGuard lock(*this);
  Seek(offset, SeekFromBeginning);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TTableFile::CutAt(int64_t offset) {
  TFileLockGuard lock(*this);
  Seek(offset, SeekFromBeginning);
  // A zero-length write ends the file at the current position, so the seek decides the new length.
  Write(nullptr, 0);
}

}  // namespace korval
