#include "app/reports/statements/print_number.h"

#include "platform/ui/ui_services.h"

namespace app::reports {

std::optional<int32_t> ReadPrintNumber(const std::string& text, const TPrintNumberField& field,
                                       fw::TMessageSink& sink) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  std::optional<int64_t> value;
  if (begin != std::string::npos && end - begin < 9) {
    int64_t number = 0;
    bool digits = true;
    for (size_t i = begin; i <= end; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        digits = false;
        break;
      }
      number = number * 10 + (text[i] - '0');
    }
    if (digits) value = number;
  }
  if (value && *value >= field.Min && *value <= field.Max) return int32_t(*value);
  sink.Show(std::string("「") + field.Name + "」には" + std::to_string(field.Min) + "から" +
                std::to_string(field.Max) + "までの整数を入力してください。",
            "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return std::nullopt;
}

}  // namespace app::reports
