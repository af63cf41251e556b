#pragma once
// TReport: a report layout built in code. It owns its pages, their bands
// and the bands' objects, and finds any of them by name. Names are unique
// within a report and matched without regard to the case of ASCII letters
// ("Shapecolor" finds "ShapeColor").

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/report/report_bands.h"
#include "platform/rtl/date_time.h"

namespace fw {

enum class TOrientation : uint8_t { Portrait, Landscape };

// Paper size codes of the print dialogs.
constexpr int PaperA3 = 8;
constexpr int PaperA4 = 9;
constexpr int PaperA5 = 11;
constexpr int PaperB5 = 13;  // JIS B5, 182 x 257 mm
constexpr int PaperCustom = 256;

struct TMargins {
  double Left = 10;  // mm
  double Top = 10;
  double Right = 10;
  double Bottom = 10;
};

class TReportPage {
public:
  TReportPage(std::string name, TReport& report) : FName(std::move(name)), FReport(&report) {}
  TReportPage(const TReportPage&) = delete;
  TReportPage& operator=(const TReportPage&) = delete;

  const std::string& Name() const noexcept { return FName; }

  // A paper size code (8, 9, 11, 13); another code throws rtl::Exception.
  void SetPaperSize(int code);
  // Any size, in mm, as held in portrait.
  void SetPaperSizeMm(double widthMm, double heightMm);
  int PaperSize() const noexcept { return FPaperSize; }
  // The paper as printed, orientation applied, in mm.
  double PaperWidthMm() const noexcept;
  double PaperHeightMm() const noexcept;

  TOrientation Orientation = TOrientation::Portrait;
  TMargins Margins;
  // Page columns: the data flows down the first column, then the next. The
  // left edges are in mm from the left margin; empty means one column.
  std::vector<double> ColumnPositionsMm;
  double ColumnWidthMm = 0;

  TBand& SetReportTitle(std::string name, double height);
  TBand& SetPageHeader(std::string name, double height);
  TBand& SetPageFooter(std::string name, double height);
  TBand& SetSummary(std::string name, double height);
  // A master data band over `source`, printed in the order added.
  TDataBand& AddMasterData(std::string name, double height, TReportRowSource& source);
  // A group of `master` on `conditionField`; groups nest in the order added.
  TGroupHeader& AddGroupHeader(std::string name, double height, TDataBand& master,
                               std::string conditionField);
  TBand& AddGroupFooter(std::string name, double height, TGroupHeader& header);
  // Printed after `parent` (a band has at most one child).
  TBand& AddChild(std::string name, double height, TBand& parent);
  // A sub-report: printed after `host` (the master band itself or one of its
  // child bands) for each row of `master`, over `source` reopened with the
  // parameters bound from the master row: {param name, master field}.
  TDataBand& AddDetailData(std::string name, double height, TBand& host, TDataBand& master,
                           TReportRowSource& source,
                           std::vector<std::pair<std::string, std::string>> params);
  // Two master bands printed side by side, row for row.
  void SetSideBySide(TDataBand& left, TDataBand& right);

  TBand* ReportTitle() const noexcept { return FTitle; }
  TBand* PageHeader() const noexcept { return FPageHeader; }
  TBand* PageFooter() const noexcept { return FPageFooter; }
  TBand* Summary() const noexcept { return FSummary; }
  const std::vector<TDataBand*>& MasterBands() const noexcept { return FMasters; }
  const std::vector<std::unique_ptr<TBand>>& Bands() const noexcept { return FBands; }

private:
  template <typename T>
  T& NewBand(TBandKind kind, std::string name, double height);
  TBand*& Slot(TBandKind kind);

  std::string FName;
  TReport* FReport;
  int FPaperSize = PaperA4;
  double FPaperWidthMm = 210;
  double FPaperHeightMm = 297;
  std::vector<std::unique_ptr<TBand>> FBands;
  TBand* FTitle = nullptr;
  TBand* FPageHeader = nullptr;
  TBand* FPageFooter = nullptr;
  TBand* FSummary = nullptr;
  std::vector<TDataBand*> FMasters;
};

class TReport {
public:
  TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  TReportPage& AddPage(std::string name);
  const std::vector<std::unique_ptr<TReportPage>>& Pages() const noexcept { return FPages; }

  // Each throws rtl::Exception naming the object when no object has the
  // name or the object is of another type.
  TMemo& FindMemo(std::string_view name) const;
  TBand& FindBand(std::string_view name) const;
  TShape& FindShape(std::string_view name) const;
  TLine& FindLine(std::string_view name) const;
  TReportPage& FindPage(std::string_view name) const;
  TCrossTab& FindCrossTab(std::string_view name) const;

  // The clock of the print date and time; rtl::Now unless a test sets one.
  std::function<rtl::TDateTime()> Clock;

private:
  friend class TBand;
  friend class TReportPage;
  using TEntry = std::variant<TReportPage*, TBand*, TReportObject*>;
  // Registers a new name; a name already taken throws rtl::Exception.
  void Register(std::string_view name, TEntry entry);
  const TEntry& Lookup(std::string_view name) const;
  template <typename T>
  T& FindObject(std::string_view name, TObjectType type, TObjectType alsoType,
                const char* what) const;

  std::vector<std::unique_ptr<TReportPage>> FPages;
  std::map<std::string, TEntry> FNames;  // key: CP932 name, ASCII upper-cased
};

}  // namespace fw
