/*
 * Turns rows of text into a workbook of one sheet that shows them as the grid did. WriteXlsxCopy()
 * first finds the text columns from the first row. Then, cell by cell, Classify() picks the kind,
 * value and number format, TFormats supplies the matching style, and the library writes the cell.
 * The display widths gathered on the way set the column widths after the last row, and Close()
 * ends the work. UnusedFileName() stands apart: it only looks for a free name and creates nothing.
 */
#include "platform/report/xlsx/xlsx_copy.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

#include "platform/report/xlsx/xlsx_workbook.h"
#include "platform/rtl/utf8.h"

namespace fw {

namespace {

// How one cell is written.
enum class TCellKind { Blank, Text, ForcedText, Number, Date };

// Kind tells which field counts: Number for a number, Date for a date. The two text kinds hold no
// value here, since the caller writes the original text.
struct TCell {
  TCellKind Kind = TCellKind::Blank;
  double Number = 0;
  lxw_datetime Date{};
  std::string NumFormat;  // the format that shows the value as the grid did
};

bool AllDigits(std::string_view s) {
  // An empty string does not count as digits, which is how ParseNumber() comes to refuse "5.",
  // ".5" and a lone "-".
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy/mm/dd" of an existing day.
bool ParseDate(std::string_view text, lxw_datetime& date) {
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return false;
  if (!AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2)) ||
      !AllDigits(text.substr(8, 2))) {
    return false;
  }
  // The digits are already checked and at most four long, so std::stoi can neither throw nor
  // overflow.
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  // February gets 29 days here, and the leap year test below takes the last one back: 2024/02/29
  // passes, while 2023/02/29 and 1900/02/29 do not.
  static constexpr int DAYS_IN_MONTH[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Spreadsheet dates begin in 1900. The month is tested before it indexes the table.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DAYS_IN_MONTH[month - 1])
    return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  date = lxw_datetime{year, month, day, 0, 0, 0};
  return true;
}

// A number as the grid shows one: an optional "-", digits (grouped by
// thousands with "," or not at all), an optional fraction. Fills the value
// and the format that shows it the same way.
bool ParseNumber(std::string_view text, TCell& cell) {
  // "-1,234.50" splits into the sign, "1,234" and "50". The groups join to "1234", the value is
  // read from "-1234.50", and the format becomes "#,##0.00".
  std::string_view body = text;
  const bool negative = body.starts_with('-');
  if (negative) body.remove_prefix(1);
  const size_t point = body.find('.');
  const std::string_view integral = body.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
  if (point != std::string_view::npos && !AllDigits(fraction)) return false;
  const bool grouped = integral.find(',') != std::string_view::npos;
  std::string digits;
  if (grouped) {
    // Groups of three after a first group of one to three digits.
    size_t start = 0;
    size_t comma = integral.find(',');
    if (comma == 0 || comma > 3) return false;
    while (true) {
      const std::string_view group = integral.substr(start, comma - start);
      if (!AllDigits(group) || (start > 0 && group.size() != 3)) return false;
      digits.append(group);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
      comma = integral.find(',', start);
      // The last group has no comma after it, so its length is checked here: in "1,23" two digits
      // remain, the text is refused and stays a string.
      if (comma == std::string_view::npos && integral.size() - start != 3) return false;
    }
  } else {
    if (!AllDigits(integral)) return false;
    digits = std::string(integral);
  }
  std::string plain = (negative ? "-" : "") + digits;
  if (!fraction.empty()) plain += "." + std::string(fraction);
  // std::from_chars ignores the locale, so "." is the decimal point on every system. The value
  // counts only if the whole text was read.
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), cell.Number);
  if (error != std::errc{} || end != plain.data() + plain.size()) return false;
  cell.Kind = TCellKind::Number;
  cell.NumFormat = grouped ? "#,##0" : "0";
  // One "0" for each decimal shown keeps trailing zeros visible: "0.50" is stored as 0.5 with the
  // format "0.00".
  if (!fraction.empty()) cell.NumFormat += "." + std::string(fraction.size(), '0');
  return true;
}

// The order of the tests matters. A text column overrides everything, and leading zeros are caught
// before ParseNumber(), which would accept "007" as 7. What is neither a date nor a number ends as
// a plain string.
TCell Classify(const std::string& text, bool textColumn) {
  TCell cell;
  if (text.empty()) return cell;
  if (textColumn) {
    cell.Kind = TCellKind::ForcedText;
    return cell;
  }
  // A leading zero is part of a code ("007"), not of a number ("0.5", "0").
  const std::string_view body = std::string_view(text).substr(text.starts_with('-') ? 1 : 0);
  if (body.size() > 1 && body[0] == '0' && body[1] >= '0' && body[1] <= '9') {
    cell.Kind = TCellKind::ForcedText;
    return cell;
  }
  if (ParseDate(text, cell.Date)) {
    cell.Kind = TCellKind::Date;
    cell.NumFormat = "yyyy/mm/dd";
    return cell;
  }
  if (ParseNumber(text, cell)) return cell;
  cell.Kind = TCellKind::Text;
  return cell;
}

// Columns a text takes: two for wide (East Asian full-width) characters, and
// for characters beyond U+FFFF (two UTF-16 units).
int DisplayWidth(const std::string& text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(text, i);
    i += cp.Size;
    const char32_t u = cp.Value;
    // Half-width katakana, U+FF61 to U+FF9F, fall between the last ranges and take one column.
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6) || u > 0xFFFF;
    width += wide ? 2 : 1;
  }
  return width;
}

// A weight not listed, 0 included, means no border, and TFormats then sets no border colour
// either.
uint8_t BorderStyle(int weight) {
  switch (weight) {
    case 1:
      return LXW_BORDER_HAIR;
    case 2:
      return LXW_BORDER_THIN;
    case 4:
      return LXW_BORDER_THICK;
    case -4138:
      return LXW_BORDER_MEDIUM;
    default:
      return LXW_BORDER_NONE;
  }
}

// One workbook format per (number format, title row, inside the block).
class TFormats {
public:
  TFormats(lxw_workbook* workbook, const TXlsxCopyOptions& options)
      : FWorkbook(workbook), FOptions(options) {}

  // Builds a format on first use and returns the same one afterwards, so a large grid adds only a
  // handful of formats to the workbook. An empty `numFormat` leaves the library's default,
  // General.
  lxw_format* Get(const std::string& numFormat, bool title) {
    const auto key = std::make_pair(numFormat, title);
    if (const auto it = FFormats.find(key); it != FFormats.end()) return it->second;
    lxw_format* format = workbook_add_format(FWorkbook);
    const TXlsxFont& font = FOptions.CellFont;
    format_set_font_name(format, font.Name.c_str());
    format_set_font_size(format, font.Size);
    if (font.Color != 0) format_set_font_color(format, font.Color);
    if (font.Bold) format_set_bold(format);
    if (font.Italic) format_set_italic(format);
    if (font.StrikeOut) format_set_font_strikeout(format);
    if (!numFormat.empty()) format_set_num_format(format, numFormat.c_str());
    const uint8_t border = BorderStyle(FOptions.BorderWeight);
    if (border != LXW_BORDER_NONE) {
      format_set_border(format, border);
      // 0 is black; the library reads a colour of 0 as "automatic".
      format_set_border_color(format, FOptions.BorderColor == 0 ? 0x000001 : FOptions.BorderColor);
    }
    // The title row falls back to the cell colour when it has none of its own. With neither set
    // the cell gets no fill.
    const std::optional<uint32_t> fill =
        title && FOptions.TitleColor ? FOptions.TitleColor : FOptions.CellColor;
    if (fill) {
      format_set_pattern(format, LXW_PATTERN_SOLID);
      format_set_bg_color(format, *fill == 0 ? 0x000001 : *fill);
    }
    FFormats.emplace(key, format);
    return format;
  }

private:
  // The workbook owns the formats, so they are not freed here. Both it and the options must
  // outlive this object.
  lxw_workbook* FWorkbook;
  const TXlsxCopyOptions& FOptions;
  std::map<std::pair<std::string, bool>, lxw_format*> FFormats;
};

}  // namespace

void WriteXlsxCopy(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                   int columns, const TXlsxCopyOptions& options) {
  TXlsxWorkbook workbook(path);
  // A name the spreadsheet refuses leaves the copy's own name.
  const char* sheetName = DEFAULT_COPY_SHEET_NAME;
  if (!options.SheetName.empty() &&
      workbook_validate_sheet_name(workbook.Handle(), options.SheetName.c_str()) == LXW_NO_ERROR) {
    sheetName = options.SheetName.c_str();
  }
  lxw_worksheet* sheet = workbook.AddSheet(sheetName);
  // "&C" centres the header and "&A" prints the sheet's name. A refused name still asks for the
  // header, which then shows the name the sheet did get.
  if (!options.SheetName.empty()) workbook.Check(worksheet_set_header(sheet, "&C&A"));
  if (options.Orientation == TPageOrientation::xlLandscape) {
    worksheet_set_landscape(sheet);
  } else {
    worksheet_set_portrait(sheet);
  }

  int width = columns;
  for (const auto& row : rows) width = std::max(width, int(row.size()));
  // A column whose first cell ends with "." holds codes: text below it.
  std::vector<bool> textColumn(size_t(width), false);
  if (!rows.empty()) {
    // The first row is read this way even when it is not a title line. The mark acts only on the
    // rows below it.
    for (size_t c = 0; c < rows[0].size(); ++c) textColumn[c] = rows[0][c].ends_with('.');
  }
  std::vector<int> widths(size_t(width), 0);
  TFormats formats(workbook.Handle(), options);
  const int blockColumns = std::max(columns, 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool title = r == 0 && options.ColumnName;
    // A short row is filled up to the block with blank cells, so the borders stay complete. A row
    // longer than the block is written in full.
    const int cells = std::max(blockColumns, int(rows[r].size()));
    for (int c = 0; c < cells; ++c) {
      const std::string empty;
      const std::string& text = size_t(c) < rows[r].size() ? rows[r][size_t(c)] : empty;
      const bool inBlock = c < blockColumns;
      TCell cell = Classify(text, r > 0 && textColumn[size_t(c)]);
      // A title is a plain string whatever it looks like, so a heading "2024" does not become a
      // number. An empty title stays blank.
      if (title && !text.empty()) cell = TCell{.Kind = TCellKind::Text, .NumFormat = {}};
      const std::string numFormat = cell.Kind == TCellKind::ForcedText ? "@" : cell.NumFormat;
      // Cells to the right of the block get no format, hence no border, font or fill, and blank
      // ones there are not written at all.
      lxw_format* format = inBlock ? formats.Get(numFormat, title) : nullptr;
      const auto row = lxw_row_t(r);
      const auto col = lxw_col_t(c);
      switch (cell.Kind) {
        case TCellKind::Blank:
          if (format != nullptr) workbook.Check(worksheet_write_blank(sheet, row, col, format));
          break;
        case TCellKind::Text:
        case TCellKind::ForcedText:
          workbook.Check(worksheet_write_string(sheet, row, col, text.c_str(), format));
          break;
        case TCellKind::Number:
          workbook.Check(worksheet_write_number(sheet, row, col, cell.Number, format));
          break;
        case TCellKind::Date: {
          lxw_datetime date = cell.Date;
          workbook.Check(worksheet_write_datetime(sheet, row, col, &date, format));
          break;
        }
      }
      widths[size_t(c)] = std::max(widths[size_t(c)], DisplayWidth(text));
    }
  }
  if (options.AutoFit) {
    for (size_t c = 0; c < widths.size(); ++c) {
      // A column without any text keeps the default width. The others get two characters of room
      // beside their widest text, the title included: 10 columns of text give a width of 12.
      if (widths[c] == 0) continue;
      workbook.Check(
          worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c] + 2, nullptr));
    }
  }
  workbook.Close();
}

// The parts are joined as they are, so `folder` must end with its separator. If "TMP$$$.xlsx"
// exists, "TMP$$$(2).xlsx" is tried next.
std::string UnusedFileName(const std::string& folder, const std::string& base,
                           const std::string& extension) {
  std::error_code error;
  std::string name = folder + base + extension;
  for (int n = 2; std::filesystem::exists(std::filesystem::path(name), error); ++n) {
    name = folder + base + "(" + std::to_string(n) + ")" + extension;
  }
  return name;
}

}  // namespace fw
