/*
 * Reads a typed number by handing the field's label, its limits and the message sink to the shared
 * CheckWholeNumber.
 */
#include "app/reports/statements/print_number.h"

#include "app/reports/trial_balance_print.h"

namespace app::reports {

std::optional<int32_t> ReadPrintNumber(const std::string& text, const TPrintNumberField& field,
                                       fw::TMessageSink& sink) {
  return CheckWholeNumber(text, field.Name, field.Min, field.Max, sink);
}

}  // namespace app::reports
