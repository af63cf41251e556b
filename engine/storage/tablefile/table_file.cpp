/*
 * Carries a table file's bytes between its cache, its disk file and its table's cipher. TTableFile
 * asks FDataTable whether to cipher; when that is a TParamsCacheTable, the call ends in
 * TTableFileParams, which hands the buffer and cipher state to the hooks. Span sizes are narrowed
 * to int32_t on the way, so one buffer must stay below 2 GiB.
 */
#include "engine/storage/tablefile/table_file.h"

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
  CheckFileVersion(params.Names(), params.SignatureDigest, versionNum, fileSignature);
}

void CheckFileVersion(const TErrorNames& names, const TMD5Digest& engineSignature,
                      uint8_t versionNum, const TMD5Digest& fileSignature) {
  // The version is judged before the signature: 5 raises KORVAL_OLDVERSION and 7 raises
  // KORVAL_BADSIGNATURE, whatever the signature holds.
  if (versionNum != TABLE_FILE_VERSION)
    RaiseError(versionNum < TABLE_FILE_VERSION ? KORVAL_OLDVERSION : KORVAL_BADSIGNATURE, names);
  // Hashed once, by the first call that passes the version check, and kept for later calls.
  static const TMD5Digest defaultDigest = MD5DigestString(DefaultSignature);
  if (fileSignature != engineSignature && fileSignature != defaultDigest)
    RaiseError(KORVAL_BADSIGNATURE, names);
}

// Copies these three settings once, so later changes to them in params do not reach FileSettings.
// Names and cipher are read from params at each call, so params must outlive this object.
TParamsCacheTable::TParamsCacheTable(const TTableFileParams& params) : FParams(params) {
  FSettings.SignatureDigest = params.SignatureDigest;
  FSettings.MaximumFileSize = params.MaximumFileSize;
  FSettings.ForceBufferFlush = params.ForceBufferFlush;
}

void TParamsCacheTable::Encrypt(uint8_t* buffer, int32_t bufferSize) {
  FParams.Encipher(std::span<uint8_t>(buffer, static_cast<size_t>(bufferSize)));
}

void TParamsCacheTable::Decrypt(uint8_t* buffer, int32_t bufferSize) {
  FParams.Decipher(std::span<uint8_t>(buffer, static_cast<size_t>(bufferSize)));
}

void TTableFile::ReadAt(int64_t offset, std::span<uint8_t> bytes) {
  TBufferedFile::ReadAt(offset, bytes.data(), static_cast<int32_t>(bytes.size()), false);
}

void TTableFile::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
  TBufferedFile::WriteAt(offset, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The cut is asked for as a write of zero bytes from a null buffer.
void TTableFile::CutAt(int64_t offset) { TBufferedFile::WriteAt(offset, nullptr, 0); }

void TTableFile::Encipher(std::span<uint8_t> buffer) const {
  if (FDataTable->Encrypted())
    FDataTable->Encrypt(buffer.data(), static_cast<int32_t>(buffer.size()));
}

void TTableFile::Decipher(std::span<uint8_t> buffer) const {
  if (FDataTable->Encrypted())
    FDataTable->Decrypt(buffer.data(), static_cast<int32_t>(buffer.size()));
}

}  // namespace korval
