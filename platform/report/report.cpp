/*
 * Builds a report layout in code and finds its parts by name. NewBand creates each band, enters
 * its name in the report's single name map and gives ownership to the page; the Set and Add
 * methods then link bands with plain pointers, which the layout follows later, so a band has to
 * exist before another is attached to it. The Find methods turn a name into the same key that
 * Register stored and check what kind of entry it is before casting. An unusable name or paper
 * size ends in rtl::Exception.
 */
#include "platform/report/report.h"

#include "platform/rtl/cp932.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"

namespace fw {

// --- pages -------------------------------------------------------------

namespace {

struct TPaper {
  int Code;
  double WidthMm;
  double HeightMm;
};
constexpr TPaper Papers[] = {
    {PaperA3, 297, 420},
    {PaperA4, 210, 297},
    {PaperA5, 148, 210},
    {PaperB5, 182, 257},
};

}  // namespace

// The size changes only once the code is found, so an unknown code leaves the page as it was.
void TReportPage::SetPaperSize(int code) {
  for (const TPaper& paper : Papers) {
    if (paper.Code != code) continue;
    FPaperSize = code;
    FPaperWidthMm = paper.WidthMm;
    FPaperHeightMm = paper.HeightMm;
    return;
  }
  throw rtl::Exception("Unknown paper size " + std::to_string(code));
}

void TReportPage::SetPaperSizeMm(double widthMm, double heightMm) {
  // Written as a negation so that NaN, which fails both comparisons, is rejected too.
  if (!(widthMm > 0 && heightMm > 0)) throw rtl::Exception("Paper size must be positive");
  FPaperSize = PaperCustom;
  FPaperWidthMm = widthMm;
  FPaperHeightMm = heightMm;
}

// The stored size is the portrait one, so A4 in landscape reads as 297 wide and 210 high.
double TReportPage::PaperWidthMm() const noexcept {
  return Orientation == TOrientation::Portrait ? FPaperWidthMm : FPaperHeightMm;
}

double TReportPage::PaperHeightMm() const noexcept {
  return Orientation == TOrientation::Portrait ? FPaperHeightMm : FPaperWidthMm;
}

template <typename T>
T& TReportPage::NewBand(TBandKind kind, std::string name, double height) {
  auto band = std::make_unique<T>(kind, name, *FReport, height);
  T& result = *band;
  // Registering comes before FBands takes the band: an empty or taken name throws here, and the
  // unique_ptr then frees the band with the page unchanged.
  FReport->Register(name, static_cast<TBand*>(&result));
  FBands.push_back(std::move(band));
  return result;
}

// A kind without a slot of its own ends up at the summary, so callers pass just the four
// page-level kinds.
TBand*& TReportPage::Slot(TBandKind kind) {
  switch (kind) {
    case TBandKind::ReportTitle:
      return FTitle;
    case TBandKind::PageHeader:
      return FPageHeader;
    case TBandKind::PageFooter:
      return FPageFooter;
    default:
      return FSummary;
  }
}

TBand& TReportPage::SetReportTitle(std::string name, double height) {
  return *(Slot(TBandKind::ReportTitle) =
               &NewBand<TBand>(TBandKind::ReportTitle, std::move(name), height));
}

TBand& TReportPage::SetPageHeader(std::string name, double height) {
  return *(Slot(TBandKind::PageHeader) =
               &NewBand<TBand>(TBandKind::PageHeader, std::move(name), height));
}

TBand& TReportPage::SetPageFooter(std::string name, double height) {
  return *(Slot(TBandKind::PageFooter) =
               &NewBand<TBand>(TBandKind::PageFooter, std::move(name), height));
}

TBand& TReportPage::SetSummary(std::string name, double height) {
  return *(Slot(TBandKind::Summary) = &NewBand<TBand>(TBandKind::Summary, std::move(name), height));
}

TDataBand& TReportPage::AddMasterData(std::string name, double height, TReportRowSource& source) {
  TDataBand& band = NewBand<TDataBand>(TBandKind::MasterData, std::move(name), height);
  band.FSource = &source;
  // A data band is its own DataBand, so its memos read its own source. The source is held by
  // pointer and has to outlive the layout.
  band.FDataBand = &band;
  FMasters.push_back(&band);
  return band;
}

TGroupHeader& TReportPage::AddGroupHeader(std::string name, double height, TDataBand& master,
                                          std::string conditionField) {
  TGroupHeader& band = NewBand<TGroupHeader>(TBandKind::GroupHeader, std::move(name), height);
  band.FConditionField = std::move(conditionField);
  band.FDataBand = &master;
  master.FGroups.push_back(&band);
  return band;
}

TBand& TReportPage::AddGroupFooter(std::string name, double height, TGroupHeader& header) {
  TBand& band = NewBand<TBand>(TBandKind::GroupFooter, std::move(name), height);
  band.FDataBand = header.FDataBand;
  header.FFooter = &band;
  return band;
}

TBand& TReportPage::AddChild(std::string name, double height, TBand& parent) {
  // Checked before NewBand, so a refused child does not use up its name.
  if (parent.FChild) throw rtl::Exception("Band '" + parent.Name() + "' already has a child");
  TBand& band = NewBand<TBand>(TBandKind::Child, std::move(name), height);
  band.FDataBand = parent.FDataBand;
  parent.FChild = &band;
  return band;
}

// The band stays out of FMasters and so prints through its host, not in a loop of its own over the
// page.
TDataBand& TReportPage::AddDetailData(std::string name, double height, TBand& host,
                                      TDataBand& master, TReportRowSource& source,
                                      std::vector<std::pair<std::string, std::string>> params) {
  TDataBand& band = NewBand<TDataBand>(TBandKind::DetailData, std::move(name), height);
  band.FSource = &source;
  band.FDataBand = &band;
  band.FMaster = &master;
  band.FHost = &host;
  band.FParams = std::move(params);
  return band;
}

void TReportPage::SetSideBySide(TDataBand& left, TDataBand& right) {
  left.SideBySide = &right;
  // The left band's loop also steps through the right band's rows; left in FMasters, the right
  // band would print a second time by itself.
  std::erase(FMasters, &right);
}

// --- the report and its names ------------------------------------------

TReport::TReport() : Clock([] { return rtl::Now(); }) {}

TReportPage& TReport::AddPage(std::string name) {
  auto page = std::make_unique<TReportPage>(name, *this);
  Register(name, page.get());
  FPages.push_back(std::move(page));
  return *FPages.back();
}

namespace {

// A CP932 trail byte can have the value of an ASCII letter, so the upper-casing has to know where
// characters begin.
std::string NameKey(std::string_view name) {
  rtl::AnsiString cp932;
  if (!rtl::TryUtf8ToCp932(name, cp932))
    throw rtl::Exception("Report object name '" + std::string(name) + "' is not valid");
  return rtl::UpperCaseMbcs(cp932);
}

}  // namespace

void TReport::Register(std::string_view name, TEntry entry) {
  if (name.empty()) throw rtl::Exception("Report object without a name");
  if (!FNames.emplace(NameKey(name), entry).second)
    throw rtl::Exception("Report object '" + std::string(name) + "' already exists");
}

const TReport::TEntry& TReport::Lookup(std::string_view name) const {
  rtl::AnsiString cp932;
  // A name that CP932 cannot hold could not have been registered, so it counts as not found
  // instead of raising NameKey's error.
  auto it =
      rtl::TryUtf8ToCp932(name, cp932) ? FNames.find(rtl::UpperCaseMbcs(cp932)) : FNames.end();
  if (it == FNames.end())
    throw rtl::Exception("Report object '" + std::string(name) + "' not found");
  return it->second;
}

// The static_cast checks nothing by itself, so Type() has to be tested first. The second type lets
// FindMemo accept system memos as well; the other callers pass the same type twice.
template <typename T>
T& TReport::FindObject(std::string_view name, TObjectType type, TObjectType alsoType,
                       const char* what) const {
  const TEntry& entry = Lookup(name);
  if (auto* object = std::get_if<TReportObject*>(&entry)) {
    if ((*object)->Type() == type || (*object)->Type() == alsoType)
      return static_cast<T&>(**object);
  }
  throw rtl::Exception("Report object '" + std::string(name) + "' is not " + what);
}

TMemo& TReport::FindMemo(std::string_view name) const {
  return FindObject<TMemo>(name, TObjectType::Memo, TObjectType::SystemMemo, "a memo");
}

TShape& TReport::FindShape(std::string_view name) const {
  return FindObject<TShape>(name, TObjectType::Shape, TObjectType::Shape, "a shape");
}

TLine& TReport::FindLine(std::string_view name) const {
  return FindObject<TLine>(name, TObjectType::Line, TObjectType::Line, "a line");
}

TCrossTab& TReport::FindCrossTab(std::string_view name) const {
  return FindObject<TCrossTab>(name, TObjectType::CrossTab, TObjectType::CrossTab, "a cross-tab");
}

TBand& TReport::FindBand(std::string_view name) const {
  if (auto* band = std::get_if<TBand*>(&Lookup(name))) return **band;
  throw rtl::Exception("Report object '" + std::string(name) + "' is not a band");
}

TReportPage& TReport::FindPage(std::string_view name) const {
  if (auto* page = std::get_if<TReportPage*>(&Lookup(name))) return **page;
  throw rtl::Exception("Report object '" + std::string(name) + "' is not a page");
}

}  // namespace fw
