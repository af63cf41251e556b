#include "engine/components/component_text.h"

#include <algorithm>

#include "engine/storage/os/os_paths.h"
#include "platform/rtl/exceptions.h"

namespace korval {

AnsiString ToEngineText(std::string_view utf8) {
  AnsiString text;
  ToEngineText(utf8, text);
  return text;
}

void ToEngineText(std::string_view utf8, AnsiString& out) {
  try {
    rtl::Utf8ToCp932(utf8, out);
  } catch (const rtl::EConvertError& e) {
    throw rtl::EDatabaseError(e.Message());
  }
}

std::string FromEngineText(std::string_view cp932) { return rtl::Cp932ToUtf8(cp932); }

AnsiString ToEnginePath(std::string_view native) {
  // The text check first, so that a character CP932 cannot hold is named.
  (void)ToEngineText(native);
  AnsiString path;
  if (!FromNativePath(native, path)) {
    throw rtl::EDatabaseError("The path '" + std::string(native) +
                              "' holds a character that cannot be used in a file name");
  }
  return path;
}

std::string FromEnginePath(std::string_view enginePath) {
  std::string native;
  if (ToNativePath(enginePath, native)) return native;
  // Bytes that name no definite character: shown as they decode.
  return FromEngineText(enginePath);
}

std::string NativeFromNamePath(std::string_view name) {
  std::string native(name);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace korval
