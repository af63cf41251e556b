#pragma once
// MD5 digests of several messages of one length at once. Each message takes
// one 32-bit lane of a vector, and every step of the four rounds is taken for
// all lanes together, so several digests cost little more than one. Meant for
// callers that hold many records of one length, such as a table being filled
// whose every record carries the digest of its bytes.

#include <cstddef>
#include <cstdint>

#include "engine/storage/codec/md5.h"

namespace korval {

constexpr size_t MD5Lanes = 16;

// digests[k] = MD5DigestBuffer(messages[k], length) for every lane k. The
// messages may overlap or be the same; none may be null unless length is 0.
void MD5DigestLanes(const uint8_t* const (&messages)[MD5Lanes], size_t length,
                    TMD5Digest (&digests)[MD5Lanes]) noexcept;

}  // namespace korval
