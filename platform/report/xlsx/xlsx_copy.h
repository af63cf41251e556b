#pragma once
// The spreadsheet a grid copy opens in: the copy's lines as the cells of one
// worksheet, formatted the way the copy asks (font, borders, colours, text
// columns, sheet name, page orientation, column widths).
//
// Cells. Row 1 is the title line when the copy has one. A value that shows a
// number ("1,234", "-0.5") is written as that number with a format that
// shows it the same way; a date shown as "yyyy/mm/dd" as a date value of
// that format; a value with a leading zero ("007") as text with the text
// format "@", and so is every value below a title that ends with "."; other
// values are strings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fw {

// The font of the copied cells.
struct TXlsxFont {
  std::string Name = "IPAPGothic";
  double Size = 9;
  uint32_t Color = 0;  // 0xRRGGBB
  bool Bold = false;
  bool Italic = false;
  bool StrikeOut = false;
};

enum class TPageOrientation { xlPortrait, xlLandscape };

struct TXlsxCopyOptions {
  bool ColumnName = true;  // row 1 is the title line
  bool AutoFit = true;     // column widths from the widest text
  std::string SheetName;   // empty: the copy file's own name
  TXlsxFont CellFont;
  int BorderWeight = 2;  // 0 none, 1 hair, 2 thin, 4 thick, -4138 medium
  uint32_t BorderColor = 0;
  std::optional<uint32_t> CellColor;
  std::optional<uint32_t> TitleColor;
  TPageOrientation Orientation = TPageOrientation::xlPortrait;
};

// The sheet's name when the copy names none: the copy file's base name.
inline constexpr const char* DEFAULT_COPY_SHEET_NAME = "TMP$$$";

// Writes `rows` (each row's values, column by column) to `path` as a
// workbook of one worksheet; the block of `columns` columns gets the
// borders. Throws rtl::Exception naming the file when it cannot be written.
void WriteXlsxCopy(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                   int columns, const TXlsxCopyOptions& options);

// `base` + extension in `folder` when no such file exists, else
// base + "(2)", "(3)" ... + extension: the first name not in use.
std::string UnusedFileName(const std::string& folder, const std::string& base,
                           const std::string& extension);

}  // namespace fw
