#pragma once
// Raising the framework's database errors, and the silent abort.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_format.h"

namespace fw {

class TComponent;

using rtl::EAbort;
using rtl::EDatabaseError;

// Raises EDatabaseError with `message`, prefixed with "<Name>: " when the
// component that reports it has a name.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern,
                                   std::initializer_list<rtl::TFormatArg> args,
                                   const TComponent* component = nullptr);

// The silent abort: unwinds the current operation; never shown.
[[noreturn]] void Abort();

}  // namespace fw
