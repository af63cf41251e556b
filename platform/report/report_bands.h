#pragma once
// Bands: horizontal strips of a page, each printed at a moment of the
// report (once per report, page, group or row) and holding objects.
//
// A page prints: the report title (first page), the page header, then each
// master data band over its rows (group headers when a group starts, the
// band, its child bands, the detail bands of its sub-reports, group footers
// when a group ends), then the summary; the page footer closes every page.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/report/report_objects.h"

namespace fw {

class TReport;
class TGroupHeader;

enum class TBandKind : uint8_t {
  ReportTitle,
  PageHeader,
  GroupHeader,
  MasterData,
  DetailData,
  Child,
  GroupFooter,
  Summary,
  PageFooter,
};

class TBand {
public:
  TBand(TBandKind kind, std::string name, TReport& report, double height)
      : Height(height), FKind(kind), FName(std::move(name)), FReport(&report) {}
  virtual ~TBand();
  TBand(const TBand&) = delete;
  TBand& operator=(const TBand&) = delete;

  TBandKind Kind() const noexcept { return FKind; }
  const std::string& Name() const noexcept { return FName; }

  TMemo& AddMemo(std::string name, TRectF box);
  TSystemMemo& AddSystemMemo(std::string name, TRectF box);
  TLine& AddLine(std::string name, TRectF box);
  TShape& AddShape(std::string name, TRectF box);
  TCrossTab& AddCrossTab(std::string name, TRectF box);
  const std::vector<std::unique_ptr<TReportObject>>& Objects() const noexcept { return FObjects; }

  // The data band whose rows this band's fields come from (null for page
  // bands and the title and summary).
  TDataBand* DataBand() const noexcept { return FDataBand; }
  // Printed right after this band, when visible.
  TBand* Child() const noexcept { return FChild; }

  double Height = 0;  // units
  bool Visible = true;
  // Begins a new page unless the page holds nothing yet.
  bool StartNewPage = false;
  // Grows to fit word-wrapped memos; splits between their lines when taller
  // than a page.
  bool Stretch = false;
  // The font of the memos that set none of their own.
  TFontSpec Font;

private:
  friend class TReportPage;
  template <typename T>
  T& Add(std::string name, TRectF box);

  TBandKind FKind;
  std::string FName;
  TReport* FReport;
  std::vector<std::unique_ptr<TReportObject>> FObjects;
  TDataBand* FDataBand = nullptr;
  TBand* FChild = nullptr;
};

// Starts a group when the value of its condition field differs from the
// previous row's. Groups nest in the order they are added to a data band.
class TGroupHeader : public TBand {
public:
  using TBand::TBand;
  const std::string& ConditionField() const noexcept { return FConditionField; }
  TBand* Footer() const noexcept { return FFooter; }

  // Printed again at the top of every page (or page column) that continues
  // the group.
  bool ReprintOnNewPage = false;
  // Two-sided printing: every group begins on an odd page, after a blank
  // page where needed.
  bool OddPageStart = false;

private:
  friend class TReportPage;
  std::string FConditionField;
  TBand* FFooter = nullptr;
};

// Overrides for one row, set by a data band's row hook: fill and visibility
// of the band's objects. The layout itself is left unchanged.
class TRowStyle {
public:
  void SetFill(const TReportObject& object, TRgb color) { FFill[&object] = color; }
  void SetVisible(const TReportObject& object, bool visible) { FVisible[&object] = visible; }
  const TRgb* FillOf(const TReportObject& object) const;
  bool IsVisible(const TReportObject& object) const;
  void Clear() {
    FFill.clear();
    FVisible.clear();
  }

private:
  std::unordered_map<const TReportObject*, TRgb> FFill;
  std::unordered_map<const TReportObject*, bool> FVisible;
};

class TDataBand : public TBand {
public:
  using TBand::TBand;
  using TRowHook = std::function<void(const TReportRowSource& row)>;
  using TRowStyleHook = std::function<void(const TReportRowSource& row, TRowStyle& style)>;

  TReportRowSource* Source() const noexcept { return FSource; }
  const std::vector<TGroupHeader*>& Groups() const noexcept { return FGroups; }
  // Detail bands printed after this band (or after the child band that
  // holds them) for each of its rows.
  TDataBand* Master() const noexcept { return FMaster; }
  TBand* Host() const noexcept { return FHost; }
  const std::vector<std::pair<std::string, std::string>>& ParamBindings() const noexcept {
    return FParams;
  }

  // Run on each row before the band is laid out: fill and visibility of the
  // band's objects for that row.
  TRowStyleHook OnRowStyle;
  // Run when the band moves onto a row, after the footers of the groups
  // that ended and before the headers of the groups that start.
  TRowHook OnMasterRowEntered;
  // A second data band printed beside this one, row for row (its objects
  // placed by their own Left); the pair ends when both are out of rows.
  TDataBand* SideBySide = nullptr;

private:
  friend class TReportPage;
  TReportRowSource* FSource = nullptr;
  std::vector<TGroupHeader*> FGroups;
  TDataBand* FMaster = nullptr;
  TBand* FHost = nullptr;
  std::vector<std::pair<std::string, std::string>> FParams;
};

}  // namespace fw
