/*
 * Turns the ticked options into a query over the work accounts and lays out the names it returns
 * as a sheet of labels. Prepare checks the font size text, then has Sql check the levels and
 * classes. The first check that fails shows its message and ends the job before a query is opened.
 * The names go into the job's list and, in the same order, into the row source that the report's
 * band prints from, and the caller owns that job.
 */
#include "app/reports/ledger/index_tabs.h"

#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::reports {

namespace {

fw::TRectF Mm(double left, double top, double width, double height) {
  return {fw::MmToUnits(left), fw::MmToUnits(top), fw::MmToUnits(width), fw::MmToUnits(height)};
}

// Every blank of either width deleted.
std::string WithoutBlanks(const std::string& name) {
  static const std::string wide = "　";
  std::string text;
  for (size_t i = 0; i < name.size();) {
    if (name[i] == ' ') {
      ++i;
    } else if (name.compare(i, wide.size(), wide) == 0) {
      i += wide.size();
    } else {
      text += name[i++];
    }
  }
  return text;
}

bool WholeNumberIn(const std::string& text, int low, int high) {
  // Two characters at most keep the value below 100, so the sum cannot overflow. "8.5" fails here
  // by its length, "-1" at the digit test below, and "08" passes as 8.
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

}  // namespace

TIndexJob::TIndexJob() : Rows({"科目名"}) {}
TIndexJob::~TIndexJob() = default;

std::optional<std::string> TIndex::Sql(const TIndexOptions& options) const {
  std::string levels;
  for (const auto& [ticked, level] :
       {std::pair{options.Level3, " FlgA=3 "}, std::pair{options.Level2, " FlgA=2 "},
        std::pair{options.Level1, " FlgA=1 "}, std::pair{options.Level0, " FlgA=0 "}}) {
    // Each term brings its own blanks, so only " or" goes between them: levels 3 and 0 give "
    // FlgA=3  or FlgA=0 ".
    if (ticked) levels += (levels.empty() ? "" : " or") + std::string(level);
  }
  std::string classes;
  for (const auto& [ticked, part] : {std::pair{options.Assets, " (FlgB=1 and FlgC=0)"},
                                     std::pair{options.Liabilities, " (FlgB=1 and FlgC=1)"},
                                     std::pair{options.Income, " (FlgB>=2 and FlgC=1)"},
                                     std::pair{options.Expenses, " (FlgB>=2 and FlgC=0)"}}) {
    // An account with "FlgB" below 1 fits none of the four classes and is left out even when all
    // are ticked.
    if (ticked) classes += (classes.empty() ? "" : " or") + std::string(part);
  }
  // An empty choice would make "()", which no query takes.
  if (levels.empty()) {
    // Levels are checked first, so with both choices empty only this message appears.
    FSink.Show(NoLevelText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return std::nullopt;
  }
  if (classes.empty()) {
    FSink.Show(NoClassText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return std::nullopt;
  }
  // The brackets matter: "and" binds tighter than "or" in SQL, and without them an account with a
  // balance would pass whatever its level or class.
  const std::string used = options.UsedOnly == 1 ? " and (借方<>0 or 貸方<>0 or 残高合計<>0)" : "";
  return " Select * from kamoku Where (" + levels + ") and (" + classes + ")" + used +
         " Order By code ";
}

std::unique_ptr<TIndexJob> TIndex::Prepare(const TIndexOptions& options) const {
  if (!WholeNumberIn(options.FontSize, 1, 99)) {
    FSink.Show(FontSizeText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return nullptr;
  }
  const std::optional<std::string> sql = Sql(options);
  if (!sql) return nullptr;
  auto job = std::make_unique<TIndexJob>();
  korval::TKORVALQuery query;
  query.SetSessionName(FDM.Session().SessionName());
  query.SetDatabaseName(FDM.Work().DatabaseName());
  query.SetSQL(*sql);
  query.Open();
  // Fetched once, since the field shows the value of whichever row the query stands on.
  const fw::TField* name = query.FieldByName("科目名");
  for (query.First(); !query.Eof(); query.Next()) {
    job->Names.push_back(WithoutBlanks(name->IsNull() ? "" : name->AsString()));
    job->Rows.AddRow({job->Names.back()});
  }
  query.Close();

  fw::TReportPage& page = job->Report.AddPage("Page1");
  page.SetPaperSize(fw::PaperA4);
  page.Margins = options.Paper == 0 ? fw::TMargins{10, 11, 8, 5} : fw::TMargins{9, 11.5, 9, 4};
  // Six columns 33 mm apart, each 27 mm wide, end at 165 + 27 = 192 mm; the side margins of 10 + 8
  // or 9 + 9 make up the 210 mm of A4. Seven bands of 40 mm fit the height, hence 42 tabs a sheet.
  page.ColumnPositionsMm = {0, 33, 66, 99, 132, 165};
  page.ColumnWidthMm = 27;
  fw::TDataBand& band = page.AddMasterData("MasterData1", fw::MmToUnits(40), job->Rows);
  band.Font.SizePt = 12;
  // The tab folds over the page's edge: the name on either face.
  for (const auto& [memoName, left] : {std::pair{"Memo1", 0.0}, std::pair{"Memo2", 13.5}}) {
    // Two faces of 13.5 mm fill the 27 mm column, and 1 mm stays free above and below the 38 mm of
    // text.
    fw::TMemo& memo = band.AddMemo(memoName, Mm(left, 1, 13.5, 38));
    memo.SetDataField("科目名");
    memo.Vertical = true;
    memo.FontFace = fw::TFontFace::Gothic;
  }
  return job;
}

}  // namespace app::reports
