/*
 * Composes the numbered CP932 message once, while the exception is constructed, passes its UTF-8
 * form to the base class, and turns a caught exception back into a code.
 */
#include "engine/storage/errors/engine_error.h"

#include <string>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_messages.h"

namespace korval {

namespace {

AnsiString BuildMessage(uint16_t errorCode, const TErrorContext& context) {
  AnsiString message = "KORVAL Engine Error # ";
  message += std::to_string(errorCode);
  message += ' ';
  message += FormatErrorString(errorCode, context);
  return message;
}

}  // namespace

EKORVALEngineError::EKORVALEngineError(uint16_t errorCode, const TErrorContext& context)
    : rtl::EDatabaseError(std::string()),
      FErrorCode(errorCode),
      FContext(context),
      FAnsiMessage(BuildMessage(errorCode, context)) {
  // The base class is constructed before FAnsiMessage exists, so it starts with an empty text and
  // receives the converted one here.
  SetMessage(rtl::Cp932ToUtf8(FAnsiMessage));
}

uint16_t ConvertExceptionToCode(const std::exception& e) noexcept {
  if (auto* engineError = dynamic_cast<const EKORVALEngineError*>(&e)) {
    return engineError->ErrorCode();
  }
  return KORVAL_OSUNKNOWN;
}

}  // namespace korval
