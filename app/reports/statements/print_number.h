#pragma once
// The numbers typed into the print dialogs of the statements (row height,
// font size, margin, start page): a whole number within the field's range,
// or a message naming the field, and nothing is printed.

#include <cstdint>
#include <optional>
#include <string>

namespace fw {
class TMessageSink;
}

namespace app::reports {

struct TPrintNumberField {
  const char* Name;  // as the dialog labels it
  int32_t Min, Max;
};

inline constexpr TPrintNumberField ROW_HEIGHT_FIELD{"行間隔", 3, 30};
inline constexpr TPrintNumberField INVENTORY_ROW_FIELD{"行間", 3, 30};
inline constexpr TPrintNumberField FONT_SIZE_FIELD{"フォントサイズ", 5, 30};
inline constexpr TPrintNumberField LEFT_MARGIN_FIELD{"左余白", 0, 60};
inline constexpr TPrintNumberField START_PAGE_FIELD{"開始ページ番号", 1, 9999};

// The number `text` holds (blanks around it allowed); none, after
// "「<name>」には<min>から<max>までの整数を入力してください。", otherwise.
std::optional<int32_t> ReadPrintNumber(const std::string& text, const TPrintNumberField& field,
                                       fw::TMessageSink& sink);

}  // namespace app::reports
