#pragma once
// The objects a band holds: memos (text), system memos, lines, shapes and
// cross-tabs. Positions and sizes are in report units relative to the top
// left corner of the band; code that works in millimetres converts with
// MmToUnits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/display_format.h"
#include "platform/report/report_units.h"
#include "platform/report/row_source.h"

namespace fw {

class TBand;
class TDataBand;

enum class TObjectType : uint8_t { Memo, SystemMemo, Line, Shape, CrossTab };

class TReportObject {
public:
  TReportObject(TObjectType type, std::string name, TBand& band)
      : FType(type), FName(std::move(name)), FBand(&band) {}
  virtual ~TReportObject() = default;
  TReportObject(const TReportObject&) = delete;
  TReportObject& operator=(const TReportObject&) = delete;

  TObjectType Type() const noexcept { return FType; }
  const std::string& Name() const noexcept { return FName; }
  TBand& Band() const noexcept { return *FBand; }

  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  bool Visible = true;

private:
  TObjectType FType;
  std::string FName;
  TBand* FBand;
};

// One typed piece of a memo's text. Nothing a user typed is ever evaluated:
// texts are literals, and what the report computes is a part of its own.
struct TMemoPart {
  enum class TKind : uint8_t {
    Literal,     // Text
    Field,       // Field of Source; Source null: the source of the band's data band
    PageNumber,  // the page number plus Offset
    TotalPages,  // the number of pages of the document (a second layout pass)
    PrintDate,   // the report's clock as DateToStr
    PrintTime,   // the report's clock as TimeToStr
    Sum,         // the sum of Field over the rows of data band Over: in a group
                 // footer over the group, elsewhere over the rows printed so far
  };
  TKind Kind = TKind::Literal;
  std::string Text;  // Literal (UTF-8)
  std::string Field;
  TReportRowSource* Source = nullptr;
  const TDataBand* Over = nullptr;
  int Offset = 0;

  static TMemoPart Literal(std::string utf8) {
    return {TKind::Literal, std::move(utf8), {}, nullptr, nullptr, 0};
  }
  static TMemoPart FieldOf(std::string field, TReportRowSource* source = nullptr) {
    return {TKind::Field, {}, std::move(field), source, nullptr, 0};
  }
  static TMemoPart Page(int offset = 0) {
    return {TKind::PageNumber, {}, {}, nullptr, nullptr, offset};
  }
  static TMemoPart TotalPageCount() { return {TKind::TotalPages, {}, {}, nullptr, nullptr, 0}; }
  static TMemoPart Date() { return {TKind::PrintDate, {}, {}, nullptr, nullptr, 0}; }
  static TMemoPart Time() { return {TKind::PrintTime, {}, {}, nullptr, nullptr, 0}; }
  static TMemoPart SumOf(const TDataBand& over, std::string field) {
    return {TKind::Sum, {}, std::move(field), nullptr, &over, 0};
  }
};

// Which sides of an object's box are drawn.
struct TFrame {
  bool Left = false;
  bool Top = false;
  bool Right = false;
  bool Bottom = false;
  double Width = 1;
  TRgb Color = ColorBlack;
  static TFrame All(double width = 1) { return {true, true, true, true, width, ColorBlack}; }
  bool Any() const noexcept { return Left || Top || Right || Bottom; }
};

class TMemo : public TReportObject {
public:
  TMemo(std::string name, TBand& band, TObjectType type = TObjectType::Memo)
      : TReportObject(type, std::move(name), band) {}

  // The text as one literal: what code writes into a title or a heading.
  void SetText(std::string utf8);
  // The literal text, or the literal parts joined.
  std::string Text() const;
  void SetParts(std::vector<TMemoPart> parts) { FParts = std::move(parts); }
  const std::vector<TMemoPart>& Parts() const noexcept { return FParts; }
  // Shows one field of the band's source, by name; "" leaves the memo
  // without text.
  void SetDataField(std::string field);
  std::string DataField() const;

  TDisplayFormat DisplayFormat;
  bool HideZeros = false;
  // A text equal to the one this memo printed last, on the same page, is
  // left blank.
  bool SuppressRepeated = false;
  bool WordWrap = true;
  // Characters top to bottom, one column, centred in the box.
  bool Vertical = false;
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  // Unset: the band's font.
  std::optional<TFontFace> FontFace;
  std::optional<double> FontSize;
  bool Bold = false;
  TRgb TextColor = ColorBlack;
  std::optional<TRgb> Fill;
  TFrame Frame;
  // Blank space between the box and the text, in units.
  double GapX = 2;
  double GapY = 1;

private:
  std::vector<TMemoPart> FParts;
};

// A memo for what the system supplies: page numbers, dates. It is a memo in
// every other respect and is found by FindMemo.
class TSystemMemo : public TMemo {
public:
  TSystemMemo(std::string name, TBand& band)
      : TMemo(std::move(name), band, TObjectType::SystemMemo) {}
};

// From (Left, Top) to (Left + Width, Top + Height): Height 0 draws a
// horizontal line, Width 0 a vertical one.
class TLine : public TReportObject {
public:
  TLine(std::string name, TBand& band) : TReportObject(TObjectType::Line, std::move(name), band) {}
  double PenWidth = 1;
  TRgb Color = ColorBlack;
};

// A rectangle: a fill, a frame, or both.
class TShape : public TReportObject {
public:
  TShape(std::string name, TBand& band)
      : TReportObject(TObjectType::Shape, std::move(name), band) {}
  std::optional<TRgb> Fill;
  bool Framed = false;
  TRgb FrameColor = ColorBlack;
  double FrameWidth = 1;
};

// A cross-tab over its own source: one printed row per distinct value of the
// row fields, one column per distinct value of the column fields, the cell
// field at their crossing (several source rows of one cell are added up).
// No totals. Rows and columns are ordered by their sort field, never by the
// text they show. Columns that do not fit the page width continue on further
// pages, each with the row headings again.
class TCrossTab : public TReportObject {
public:
  TCrossTab(std::string name, TBand& band)
      : TReportObject(TObjectType::CrossTab, std::move(name), band) {}

  struct TDimension {
    std::string Field;
    bool Shown = true;
    double WidthMm = 40;  // row headings only
  };
  TReportRowSource* Source = nullptr;
  std::vector<TDimension> Rows;
  std::vector<TDimension> Columns;
  std::string RowSortField;
  std::string ColumnSortField;
  std::string CellField;

  TDisplayFormat CellFormat;
  bool HideZeros = false;
  double ColumnWidthMm = 20;
  double RowHeightMm = 5;
  TFontFace FontFace = TFontFace::Mincho;
  double CellFontSize = 9;
  double RowHeaderFontSize = 9;
  double ColumnHeaderFontSize = 9;
  // The fill of a row's cells from the row's values (in the order of Rows);
  // none leaves them white.
  std::function<std::optional<TRgb>(const std::vector<TReportValue>& rowValues)> RowTint;
};

}  // namespace fw
