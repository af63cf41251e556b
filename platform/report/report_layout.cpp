/*
 * Turns a report layout and its rows into finished pages, handed to a sink one by one.
 * PrepareReport runs a layout engine once, or twice when a memo shows the page total. The engine
 * steps each master band through its source, closing and opening groups where keys change; each
 * band is rendered to an image that PlaceInFlow puts at FY, splitting it or moving on when it does
 * not fit. Pages begin lazily through EnsurePage, and FFresh tells whether the current column has
 * received flow content, which prevents needless breaks. Page numbers and sums run on across
 * design pages.
 */
#include "platform/report/report_layout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "platform/report/band_render.h"
#include "platform/report/crosstab_layout.h"
#include "platform/rtl/exceptions.h"

namespace fw {

namespace {

constexpr double Epsilon = 1e-6;

template <typename F>
void ForEachMemo(const TReport& report, F&& f) {
  for (const auto& page : report.Pages())
    for (const auto& band : page->Bands())
      for (const auto& object : band->Objects())
        if (object->Type() == TObjectType::Memo || object->Type() == TObjectType::SystemMemo)
          f(*band, static_cast<const TMemo&>(*object));
}

bool ShowsTotalPages(const TReport& report) {
  bool found = false;
  ForEachMemo(report, [&](const TBand&, const TMemo& memo) {
    for (const TMemoPart& part : memo.Parts())
      if (part.Kind == TMemoPart::TKind::TotalPages) found = true;
  });
  return found;
}

// A running sum of one field: whole numbers while every value is one, an
// amount once an amount joins, a double once a double does.
class TAccumulator {
public:
  // Integer 3 gives 3; currency 1.5 carries that over to make 4.5; float 0.25 carries 4.5 over to
  // make 4.75, and later integers and amounts are then added as doubles. Other kinds, null among
  // them, are skipped, so a sum with no numbers is integer 0.
  void Add(const TReportValue& value) {
    using TKind = TReportValue::TKind;
    switch (value.Kind()) {
      case TKind::Integer:
        if (FKind == TKind::Float) {
          FFloat += static_cast<double>(value.AsInteger());
        } else if (FKind == TKind::Currency) {
          FCurrency += rtl::TCurrency::FromInt(value.AsInteger());
        } else if (__builtin_add_overflow(FInteger, value.AsInteger(), &FInteger)) {
          throw rtl::EConvertError("Sum overflow");
        } else {
          FKind = TKind::Integer;
        }
        break;
      case TKind::Currency:
        if (FKind == TKind::Float) {
          FFloat += rtl::CurrToDouble(value.AsCurrency());
          break;
        }
        if (FKind != TKind::Currency) FCurrency = rtl::TCurrency::FromInt(FInteger);
        FKind = TKind::Currency;
        FCurrency += value.AsCurrency();
        break;
      case TKind::Float:
        // Value() goes by the old FKind, so this has to run before FKind becomes Float.
        if (FKind != TKind::Float) FFloat = Value().ToDouble();
        FKind = TKind::Float;
        FFloat += value.AsFloat();
        break;
      default:
        break;
    }
  }
  TReportValue Value() const {
    if (FKind == TReportValue::TKind::Currency) return FCurrency;
    if (FKind == TReportValue::TKind::Float) return FFloat;
    return FInteger;
  }

private:
  TReportValue::TKind FKind = TReportValue::TKind::Null;
  int64_t FInteger = 0;
  rtl::TCurrency FCurrency;
  double FFloat = 0;
};

// The values a band needed of a row, kept when its source moves on: group
// footers print after the source has reached the next group's first row.
class TRowSnapshot : public TReportRowSource {
public:
  void Capture(const TReportRowSource& row, const std::vector<std::string>& fields) {
    FValues.clear();
    for (const std::string& field : fields) FValues.emplace_back(field, row.FieldValue(field));
  }
  void First() override {}
  void Next() override {}
  // Never at its end, so the engine's FieldValue still reads the kept values after the real source
  // has run out.
  bool Eof() const override { return false; }
  TReportValue FieldValue(std::string_view name) const override {
    for (const auto& [field, value] : FValues)
      if (field == name) return value;
    return {};
  }

private:
  std::vector<std::pair<std::string, TReportValue>> FValues;
};

class TLayoutEngine : public TValueResolver, public TPageFlow {
public:
  TLayoutEngine(TReport& report, const TTextMeasurer& measurer, TPageSink& sink, int totalPages)
      : FReport(report),
        FMeasurer(measurer),
        FSink(sink),
        FRenderer(measurer, *this),
        FTotalPages(totalPages),
        FNow(report.Clock ? report.Clock() : rtl::Now()) {}

  int Run();

  // TValueResolver
  TReportValue FieldValue(const TBand& band, const TMemoPart& part) const override;
  TReportValue SumValue(const TBand& band, const TMemoPart& part) const override;
  int PageNumber() const override { return FPageNumber; }
  int TotalPages() const override { return FTotalPages; }
  rtl::TDateTime Now() const override { return FNow; }

  // TPageFlow
  TRenderedPage& Page() override {
    EnsurePage();
    return *FPage;
  }
  double Y() const override { return FY; }
  void SetY(double y) override {
    // A caller that moves Y has printed something, so the column no longer counts as fresh and a
    // band that does not fit may leave it.
    FY = y;
    FFresh = false;
  }
  double Bottom() const override { return FBottom; }
  double Left() const override { return FlowLeft(); }
  double ContentWidth() const override;
  void NewPage() override {
    EndPage();
    EnsurePage();
  }

private:
  void LayoutDesignPage(const TReportPage& page);
  void LayoutMaster(TDataBand& master);
  void OpenGroups(TDataBand& master, size_t level);
  void CloseGroups(TDataBand& master, size_t level);
  void PlaceRow(TDataBand& master);
  void PlaceDetails(const TBand& host);
  void PlaceFlowBand(const TBand& band, const TRowStyle* style);
  void PlaceInFlow(TBandImage image);
  void EnsurePage();
  void BeginPage();
  void EndPage();
  void NewColumnOrPage();
  void ReprintGroupHeaders();
  void StartOnOddPage();
  // Adds the current row of `band` to the sums over it.
  void AccumulateSums(const TDataBand& band);
  const TRowStyle* StyleFor(const TDataBand& band);
  double FlowLeft() const;
  std::vector<std::string> SnapshotFields(const TDataBand& master) const;

  TReport& FReport;
  const TTextMeasurer& FMeasurer;
  TPageSink& FSink;
  TBandRenderer FRenderer;
  int FTotalPages;
  rtl::TDateTime FNow;

  // The design page being laid out, in units.
  const TReportPage* FDesign = nullptr;
  double FPageWidth = 0, FPageHeight = 0;
  double FMarginLeft = 0, FMarginTop = 0, FMarginRight = 0, FMarginBottom = 0;
  bool FTitlePending = false;
  std::multimap<const TBand*, TDataBand*> FDetails;  // host band -> detail bands

  // The page being filled.
  std::optional<TRenderedPage> FPage;
  int FPageNumber = 0;
  double FY = 0;          // next free y
  double FBottom = 0;     // lowest y for content (above the page footer)
  double FColumnTop = 0;  // where page columns begin
  size_t FColumn = 0;
  // The column holds nothing but page bands and reprinted headers.
  bool FFresh = true;

  std::vector<const TGroupHeader*> FOpenGroups;
  // The row each data band's memos read: its source, or a snapshot while
  // the footers of a finished group print.
  std::map<const TDataBand*, const TReportRowSource*> FRows;
  TRowStyle FStyle;

  // Sums by (band, field): over all rows so far, and per open group level.
  struct TSums {
    TAccumulator Total;
    std::vector<TAccumulator> Groups;
  };
  std::map<std::pair<const TDataBand*, std::string>, TSums> FSums;
};

// --- values ------------------------------------------------------------------

TReportValue TLayoutEngine::FieldValue(const TBand& band, const TMemoPart& part) const {
  const TReportRowSource* row = part.Source;
  if (!row) {
    const TDataBand* data = band.DataBand();
    if (!data) return {};
    auto it = FRows.find(data);
    row = it != FRows.end() ? it->second : data->Source();
  }
  if (!row || row->Eof()) return {};
  return row->FieldValue(part.Field);
}

TReportValue TLayoutEngine::SumValue(const TBand& band, const TMemoPart& part) const {
  auto it = FSums.find({part.Over, part.Field});
  if (it == FSums.end()) return int64_t{0};
  // A footer of one of the summed band's groups shows that group's sum: the footer of groups[1]
  // reads Groups[1]. Anywhere else the total over the rows so far is shown.
  if (band.Kind() == TBandKind::GroupFooter && band.DataBand() == part.Over) {
    const auto& groups = part.Over->Groups();
    for (size_t level = 0; level < groups.size(); ++level)
      if (groups[level]->Footer() == &band && level < it->second.Groups.size())
        return it->second.Groups[level].Value();
  }
  return it->second.Total.Value();
}

void TLayoutEngine::AccumulateSums(const TDataBand& band) {
  for (auto& [key, sums] : FSums) {
    if (key.first != &band) continue;
    const TReportValue value = band.Source()->FieldValue(key.second);
    sums.Total.Add(value);
    for (TAccumulator& group : sums.Groups) group.Add(value);
  }
}

// Collects the fields that the bands over this master show, since a footer can read nothing else
// once the snapshot stands in for the row.
std::vector<std::string> TLayoutEngine::SnapshotFields(const TDataBand& master) const {
  std::set<std::string> fields;
  for (const auto& band : FDesign->Bands()) {
    if (band->DataBand() != &master) continue;
    for (const auto& object : band->Objects()) {
      if (object->Type() != TObjectType::Memo && object->Type() != TObjectType::SystemMemo)
        continue;
      for (const TMemoPart& part : static_cast<const TMemo&>(*object).Parts())
        if (part.Kind == TMemoPart::TKind::Field && !part.Source) fields.insert(part.Field);
    }
  }
  return {fields.begin(), fields.end()};
}

const TRowStyle* TLayoutEngine::StyleFor(const TDataBand& band) {
  if (!band.OnRowStyle) return nullptr;
  // One style object serves every band, so the result is good only until the next call and has to
  // be rendered before another row is styled.
  FStyle.Clear();
  band.OnRowStyle(*band.Source(), FStyle);
  return &FStyle;
}

// --- pages -------------------------------------------------------------------

double TLayoutEngine::FlowLeft() const {
  const auto& columns = FDesign->ColumnPositionsMm;
  return FMarginLeft + (columns.empty() ? 0 : MmToUnits(columns[FColumn]));
}

double TLayoutEngine::ContentWidth() const {
  if (!FDesign->ColumnPositionsMm.empty() && FDesign->ColumnWidthMm > 0)
    return MmToUnits(FDesign->ColumnWidthMm);
  return FPageWidth - FMarginLeft - FMarginRight;
}

void TLayoutEngine::EnsurePage() {
  if (!FPage) BeginPage();
}

void TLayoutEngine::BeginPage() {
  FPage.emplace(++FPageNumber, FPageWidth, FPageHeight);
  FRenderer.ForgetRepeats();
  FY = FMarginTop;
  FColumn = 0;
  const TBand* title = FDesign->ReportTitle();
  if (FTitlePending && title && title->Visible) {
    TBandImage image = FRenderer.Render(*title, nullptr);
    PlaceImage(image, FMarginLeft, FY, *FPage);
    FY += image.Height;
  }
  // Cleared even when the title is hidden or absent, so a title can appear on the first page begun
  // for the design page and on no later one.
  FTitlePending = false;
  if (const TBand* header = FDesign->PageHeader(); header && header->Visible) {
    TBandImage image = FRenderer.Render(*header, nullptr);
    PlaceImage(image, FMarginLeft, FY, *FPage);
    FY += image.Height;
  }
  const TBand* footer = FDesign->PageFooter();
  // With a page height of 1000, a bottom margin of 50 and a footer of 80, content ends at 870,
  // which is also where EndPage puts the footer.
  FBottom = FPageHeight - FMarginBottom - (footer && footer->Visible ? footer->Height : 0);
  // Taken before the headers are reprinted, because each later column reprints its own from this
  // height.
  FColumnTop = FY;
  FFresh = true;
  // FFresh stays true after the reprint; otherwise a band too tall for the remaining room would
  // turn page after page without being split.
  ReprintGroupHeaders();
}

void TLayoutEngine::EndPage() {
  if (!FPage) return;
  if (const TBand* footer = FDesign->PageFooter(); footer && footer->Visible) {
    TBandImage image = FRenderer.Render(*footer, nullptr);
    PlaceImage(image, FMarginLeft, FPageHeight - FMarginBottom - footer->Height, *FPage);
  }
  FSink.AddPage(std::move(*FPage));
  FPage.reset();
}

void TLayoutEngine::NewColumnOrPage() {
  // With two columns, FColumn 0 moves on to 1 and then to a new page; with no columns set, 1 < 0
  // is false and each call takes a new page.
  if (FColumn + 1 < FDesign->ColumnPositionsMm.size()) {
    ++FColumn;
    FY = FColumnTop;
    FRenderer.ForgetRepeats();
    FFresh = true;
    ReprintGroupHeaders();
    return;
  }
  EndPage();
  BeginPage();
}

void TLayoutEngine::ReprintGroupHeaders() {
  // Outermost first, as FOpenGroups was filled. The images go straight to the page, since
  // PlaceInFlow could break the page again and come back here.
  for (const TGroupHeader* group : FOpenGroups) {
    if (!group->ReprintOnNewPage || !group->Visible) continue;
    TBandImage image = FRenderer.Render(*group, nullptr);
    PlaceImage(image, FlowLeft(), FY, *FPage);
    FY += image.Height;
  }
}

// Two-sided printing: the next band must land on an odd page. An even page
// that holds nothing yet is printed blank, as is an even page that would
// come next.
void TLayoutEngine::StartOnOddPage() {
  // With page 3 in use, it is closed, next is 4, and a blank page 4 goes out so the group starts
  // on 5. With page 4 in use, next is 5 and nothing is added.
  if (FPage && !FFresh) EndPage();
  const int next = FPage ? FPageNumber : FPageNumber + 1;
  if (next % 2 != 0) return;
  if (FPage) {
    FSink.AddPage(TRenderedPage(FPageNumber, FPageWidth, FPageHeight));
    FPage.reset();
  } else {
    FSink.AddPage(TRenderedPage(++FPageNumber, FPageWidth, FPageHeight));
  }
}

// --- bands in the flow -------------------------------------------------------

void TLayoutEngine::PlaceInFlow(TBandImage image) {
  // Each turn that does not finish moves to a fresh column, after printing a piece if the column
  // was fresh already. An image of 2000 in columns with room for 770 prints as 770, 770 and 460
  // when the cuts can fall exactly there.
  for (;;) {
    EnsurePage();
    if (image.Height <= FBottom - FY + Epsilon) break;
    if (!FFresh) {
      NewColumnOrPage();
      continue;
    }
    // Taller than a whole column: print what fits and continue with the rest.
    TBandImage rest = image.SplitAt(FBottom - FY);
    if (image.Height <= Epsilon) {
      image = std::move(rest);  // not one line fits: let it overflow
      break;
    }
    PlaceImage(image, FlowLeft(), FY, *FPage);
    FY += image.Height;
    image = std::move(rest);
    NewColumnOrPage();
  }
  PlaceImage(image, FlowLeft(), FY, *FPage);
  FY += image.Height;
  FFresh = false;
}

void TLayoutEngine::PlaceFlowBand(const TBand& band, const TRowStyle* style) {
  if (!band.Visible) return;
  if (band.StartNewPage && FPage && !FFresh) EndPage();
  EnsurePage();
  TBandImage image = FRenderer.Render(band, style);
  const double height = image.Height;
  PlaceInFlow(std::move(image));
  // Cross-tabs start at their place in the band and run on over pages.
  const double bandBottom = FY;
  const int bandPage = FPageNumber;
  for (const auto& object : band.Objects()) {
    if (object->Type() != TObjectType::CrossTab || !object->Visible) continue;
    // Goes back to the band's top: ending at 500 with height 120 gives 380. A split band can be
    // taller than its last piece, and the column top then limits the result.
    if (FPageNumber == bandPage) FY = std::max(bandBottom - height, FColumnTop);
    LayoutCrossTab(static_cast<const TCrossTab&>(*object), *this, FMeasurer);
    // A short cross-tab must not pull the next band up over this one. Once the cross-tab has
    // turned the page, its own Y stands.
    if (FPageNumber == bandPage) FY = std::max(FY, bandBottom);
  }
  PlaceDetails(band);
  if (band.Child()) PlaceFlowBand(*band.Child(), nullptr);
}

void TLayoutEngine::PlaceDetails(const TBand& host) {
  auto [from, to] = FDetails.equal_range(&host);
  for (auto it = from; it != to; ++it) {
    TDataBand& detail = *it->second;
    if (!detail.Visible) continue;
    const TReportRowSource& master = *detail.Master()->Source();
    TReportParams params;
    for (const auto& [param, field] : detail.ParamBindings())
      params.emplace_back(param, master.FieldValue(field));
    TReportRowSource& source = *detail.Source();
    // The parameters have to be set before First, which then starts the rows for this master row.
    source.SetParams(params);
    for (source.First(); !source.Eof(); source.Next()) {
      AccumulateSums(detail);
      PlaceFlowBand(detail, StyleFor(detail));
    }
  }
}

void TLayoutEngine::PlaceRow(TDataBand& master) {
  TDataBand* side = master.SideBySide;
  // The side band can have rows left after the master has run out; then only its half prints,
  // without the master's details and child.
  const bool masterRow = !master.Source()->Eof();
  if (!side) {
    PlaceFlowBand(master, StyleFor(master));
    return;
  }
  // Two bands side by side: one image of both rows, as tall as the taller.
  TBandImage image;
  if (masterRow && master.Visible) image = FRenderer.Render(master, StyleFor(master));
  if (!side->Source()->Eof() && side->Visible)
    image.Merge(FRenderer.Render(*side, StyleFor(*side)));
  PlaceInFlow(std::move(image));
  if (masterRow) {
    PlaceDetails(master);
    if (master.Child()) PlaceFlowBand(*master.Child(), nullptr);
  }
}

void TLayoutEngine::OpenGroups(TDataBand& master, size_t level) {
  const auto& groups = master.Groups();
  // Groups from `level` inward start their sums afresh.
  for (auto& [key, sums] : FSums) {
    if (key.first != &master) continue;
    // Cutting to level and growing back replaces the inner sums with new ones: of three groups at
    // level 1, the first is kept and the other two restart. At level 3 nothing changes.
    sums.Groups.resize(level);
    sums.Groups.resize(groups.size());
  }
  for (size_t i = level; i < groups.size(); ++i) {
    const TGroupHeader& group = *groups[i];
    if (group.OddPageStart) {
      StartOnOddPage();
    } else if (group.StartNewPage && FPage && !FFresh) {
      EndPage();
    }
    // Checked once, for the outermost header opening. Headers of 20 and 20 with a row of 15 need
    // 55; from 820 that reaches 875, past a bottom of 870, so the column is left. A fresh column
    // is kept, as moving on would gain nothing.
    if (i == level && FPage && !FFresh) {
      // Keep the headers with the first row of the group.
      double needed = master.Height;
      for (size_t j = level; j < groups.size(); ++j)
        if (groups[j]->Visible) needed += groups[j]->Height;
      if (FY + needed > FBottom + Epsilon) NewColumnOrPage();
    }
    if (group.Visible) {
      EnsurePage();
      PlaceInFlow(FRenderer.Render(group, nullptr));
      PlaceDetails(group);
      if (group.Child()) PlaceFlowBand(*group.Child(), nullptr);
    }
    // Added after the header has printed: a break while placing it would otherwise reprint it as
    // well.
    FOpenGroups.push_back(&group);
  }
}

void TLayoutEngine::CloseGroups(TDataBand& master, size_t level) {
  const auto& groups = master.Groups();
  // Innermost first: with three groups and level 1, groups 2 and 1 close, and group 0 stays open.
  for (size_t i = groups.size(); i-- > level;) {
    if (const TBand* footer = groups[i]->Footer()) PlaceFlowBand(*footer, nullptr);
    // Removed after the footer, so a footer pushed to a new page still gets its group header
    // reprinted above it.
    FOpenGroups.pop_back();
  }
}

void TLayoutEngine::LayoutMaster(TDataBand& master) {
  TReportRowSource& source = *master.Source();
  TDataBand* side = master.SideBySide;
  source.First();
  if (side) side->Source()->First();
  const auto& groups = master.Groups();
  const std::vector<std::string> fields = SnapshotFields(master);
  TRowSnapshot snapshot;
  std::vector<TReportValue> previous;
  bool any = false;
  while (!source.Eof() || (side && !side->Source()->Eof())) {
    const bool masterRow = !source.Eof();
    if (masterRow) {
      std::vector<TReportValue> keys;
      for (const TGroupHeader* group : groups)
        keys.push_back(source.FieldValue(group->ConditionField()));
      // The outermost group whose key changed. After A, X the row A, Y gives 1; the row B, X gives
      // 0, so the inner group restarts though its key is the same. Equal keys give the group
      // count, and nothing closes or opens.
      size_t level = 0;
      if (any) {
        while (level < keys.size() && keys[level] == previous[level]) ++level;
        // The source already stands on the next row, so the footers and any header reprinted with
        // them read the previous one from the snapshot.
        FRows[&master] = &snapshot;
        CloseGroups(master, level);
        FRows[&master] = &source;
      }
      if (master.OnMasterRowEntered) master.OnMasterRowEntered(source);
      OpenGroups(master, level);
      // Has to follow OpenGroups, which would otherwise wipe this row from the sums of the groups
      // it starts.
      AccumulateSums(master);
      previous = std::move(keys);
    }
    PlaceRow(master);
    if (masterRow) {
      snapshot.Capture(source, fields);
      any = true;
      source.Next();
    }
    if (side && !side->Source()->Eof()) side->Source()->Next();
  }
  if (any) {
    FRows[&master] = &snapshot;
    CloseGroups(master, 0);
  }
  // The entry would otherwise point to the local snapshot after this method returns.
  FRows.erase(&master);
}

void TLayoutEngine::LayoutDesignPage(const TReportPage& page) {
  FDesign = &page;
  FPageWidth = MmToUnits(page.PaperWidthMm());
  FPageHeight = MmToUnits(page.PaperHeightMm());
  FMarginLeft = MmToUnits(page.Margins.Left);
  FMarginTop = MmToUnits(page.Margins.Top);
  FMarginRight = MmToUnits(page.Margins.Right);
  FMarginBottom = MmToUnits(page.Margins.Bottom);
  FTitlePending = true;
  FDetails.clear();
  std::set<TReportRowSource*> sources;
  for (const auto& band : page.Bands()) {
    if (band->Kind() == TBandKind::DetailData) {
      auto* detail = static_cast<TDataBand*>(band.get());
      FDetails.emplace(detail->Host(), detail);
    }
    for (const auto& object : band->Objects()) {
      if (object->Type() != TObjectType::Memo && object->Type() != TObjectType::SystemMemo)
        continue;
      for (const TMemoPart& part : static_cast<const TMemo&>(*object).Parts()) {
        if (part.Kind == TMemoPart::TKind::Field && part.Source) sources.insert(part.Source);
        // AccumulateSums updates existing entries alone, so each sum shown has to be entered
        // before the first row. An entry from an earlier design page is kept with its total.
        if (part.Kind == TMemoPart::TKind::Sum) FSums.try_emplace({part.Over, part.Field});
      }
    }
  }
  // Sources named by memos outside their data bands (the corporation's
  // head row) show their first row.
  for (TReportRowSource* source : sources) source->First();

  for (TDataBand* master : page.MasterBands()) LayoutMaster(*master);
  if (const TBand* summary = page.Summary()) PlaceFlowBand(*summary, nullptr);
  // A design page that placed nothing still gives one page, and closing it here lets the next
  // design page begin with its own paper size.
  EnsurePage();
  EndPage();
}

int TLayoutEngine::Run() {
  for (const auto& page : FReport.Pages()) LayoutDesignPage(*page);
  return FPageNumber;
}

}  // namespace

int PrepareReport(TReport& report, const TTextMeasurer& measurer, TPageSink& sink) {
  int totalPages = 0;
  if (ShowsTotalPages(report)) {
    TNullPageSink counter;
    // The counting pass reads the sources and runs the row hooks as the real one does, so hooks
    // run twice here and have to give the same layout both times for the total to be right. Its
    // engine is separate, so sums and page numbers start again from zero.
    totalPages = TLayoutEngine(report, measurer, counter, 0).Run();
  }
  return TLayoutEngine(report, measurer, sink, totalPages).Run();
}

}  // namespace fw
