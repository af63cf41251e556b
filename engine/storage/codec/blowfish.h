#pragma once
// The Blowfish block cipher in CBC mode: encrypted tables and encrypted
// remote messages. Every buffer (a record, a page, a BLOB block, a message)
// is a CBC chain of its own that starts at the state's initial vector; a tail
// shorter than one 8-byte block is left in clear.

#include <cstddef>
#include <cstdint>

namespace korval {

constexpr int32_t BlowfishBlockBytes = 8;

// A keyed cipher with its CBC chaining value. The engine hands states out
// as opaque buffers of BlowfishStateBytes bytes, so the layout is fixed:
// initial vector, chaining value, S-boxes, P-array.
struct TBlowfishState {
  uint8_t InitialVector[8];  // zero for every state the engine creates
  uint8_t ChainingValue[8];  // the previous ciphertext block of the chain
  uint32_t SBox[4][256];     // after key set-up
  uint32_t PArray[18];       // subkeys after key set-up
};

constexpr int32_t BlowfishStateBytes = 4184;
static_assert(sizeof(TBlowfishState) == BlowfishStateBytes);

// Key set-up. `key` holds keyLength bytes (at least 1; bytes past the 72nd
// take no part in the schedule). `initialVector` is 8 bytes, or null for
// a zero vector; the chaining value starts equal to it.
// Throws std::invalid_argument for an empty or missing key.
void BlowfishInit(TBlowfishState& state, const uint8_t* key, int32_t keyLength,
                  const uint8_t* initialVector);

// One 8-byte block, in place, chained through the state's chaining value.
// The block is read and written as two big-endian 32-bit halves (bytes 0-3
// form the left half), the byte order of the published test vectors.
void BlowfishEncryptCBC(TBlowfishState& state, uint8_t* block) noexcept;
void BlowfishDecryptCBC(TBlowfishState& state, uint8_t* block) noexcept;

// Chaining value := initial vector: the next block starts a new chain.
void BlowfishResetCBC(TBlowfishState& state) noexcept;

// Applies `blockFunc(uint8_t* block)` to the bufferSize div 8 whole blocks of
// the buffer in ascending order, leaves the last bufferSize mod 8 bytes (and
// a buffer shorter than 8 bytes, or a negative size) untouched, and then
// calls `resetFunc()` — also when a block call throws, and also when there
// was no block — so the next buffer starts a chain of its own. The engine's
// cipher entry points run their installed block and reset hooks through
// this; Encrypt and Decrypt below are the built-in cipher's case.
template <typename TBlockFunc, typename TResetFunc>
void CipherBuffer(uint8_t* buffer, int32_t bufferSize, TBlockFunc&& blockFunc,
                  TResetFunc&& resetFunc) {
  const int32_t blockCount = bufferSize > 0 ? bufferSize / BlowfishBlockBytes : 0;
  try {
    for (int32_t i = 0; i < blockCount; ++i) blockFunc(buffer + size_t(i) * BlowfishBlockBytes);
  } catch (...) {
    resetFunc();
    throw;
  }
  resetFunc();
}

// A whole buffer in place with the built-in cipher: a chain of its own from
// the initial vector, so the same bytes always encipher to the same bytes.
void Encrypt(TBlowfishState& state, uint8_t* buffer, int32_t bufferSize) noexcept;
void Decrypt(TBlowfishState& state, uint8_t* buffer, int32_t bufferSize) noexcept;

}  // namespace korval
