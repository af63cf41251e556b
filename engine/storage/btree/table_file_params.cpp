/*
 * Passes a table's buffers through its cipher in place and rejects files whose version or
 * signature does not fit.
 */
#include "engine/storage/btree/table_file_params.h"

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/session/data_engine.h"

namespace korval {

void TTableFileParams::Encipher(std::span<uint8_t> buffer) const {
  // Without a cipher the buffer stays as it is, so callers need no test of their own.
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
  // Computed on the first call that gets here and kept for later ones.
  static const TMD5Digest defaultDigest = MD5DigestString(DefaultSignature);
  if (fileSignature != params.SignatureDigest && fileSignature != defaultDigest)
    RaiseError(KORVAL_BADSIGNATURE, params.Names());
}

}  // namespace korval
