/*
 * Turns message texts into EDatabaseError, with the formatted form filling its pattern and then
 * going through the plain one; Abort throws EAbort instead.
 */
#include "platform/dataset/db_error.h"

#include "platform/dataset/component.h"

namespace fw {

void DatabaseError(std::string_view message, const TComponent* component) {
  // A component named "Orders" gives "Orders: Too many fields for locate"; an unnamed one gives
  // the bare text.
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  }
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<rtl::TFormatArg> args,
                      const TComponent* component) {
  DatabaseError(rtl::Format(pattern, args), component);
}

void Abort() { throw EAbort(); }

}  // namespace fw
