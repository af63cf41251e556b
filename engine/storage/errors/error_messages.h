#pragma once
// Message texts and constant names of the engine error codes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/errors/error_record.h"

namespace korval {

// Messages are cut to this many bytes (never inside a double-byte character).
constexpr size_t MAX_ERROR_STRING_BYTES = 254;

// The text of codes without a message of their own (0, 11284, unlisted codes).
constexpr std::string_view UNKNOWN_ERROR_TEXT = "An unknown error occurred";

// The message of `errorCode` with its places filled from `context`: "%s"
// places take names, "%u" places unsigned numbers, each code in its own order
// of values. Cut to MAX_ERROR_STRING_BYTES.
AnsiString FormatErrorString(uint16_t errorCode, const TErrorContext& context);

// The constant name of a code ("KORVAL_KEYVIOL"); the empty text for codes
// without a name and for unknown codes.
std::string_view TranslateErrorConstant(uint16_t value) noexcept;

// Every code the engine knows, ascending.
std::span<const int32_t> AllErrorCodes() noexcept;

}  // namespace korval
