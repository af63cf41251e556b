#pragma once
// Taking over another edition's books ("他会計データの取込"). The other
// edition's converter leaves four CSV files; step ② loads them into the
// work folder's X tables and refreshes the links kept in the data folder:
// "Link" (one row per account of the other edition and the account of this
// chart it is linked to) and "LinkBumon" (likewise per department). The
// import then replaces the journal and the opening figures of "Mkamoku".
//
// The import builds everything aside before it touches the books: the new
// journal in the scratch table "WTBL7" (numbered whole, by key order, as
// the renumbering does) and the new figures in a copy of "Mkamoku"
// ("WTBLM"); the lines it cannot carry over are listed (and may be
// printed) before anything is replaced; then both tables are exchanged in
// one swap. A failure at any step leaves "denpyou1" and "Mkamoku" as they
// were.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/journal/tools/table_swap.h"
#include "platform/rtl/currency.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::journal {

namespace link_text {
inline constexpr const char* HEADER = "他会計データの取込";
inline constexpr const char* STEP1 = "ステップ①";
inline constexpr const char* STEP2 = "ステップ②";
inline constexpr const char* CONVERTER_UNAVAILABLE =
    "ステップ①の変換プログラムは、この環境では利用できません。他会計のデータを変換した４つのCSV"
    "ファイル（XBUMON.CSV、Xkamoku.CSV、XMkamoku.CSV、Xdenpyou1.CSV）をプログラムフォルダに置いて"
    "から、ステップ②を実行してください。";
inline constexpr const char* NO_LINK_NEEDED = "この科目には連結は不要です。";
inline constexpr const char* NO_DEPARTMENT_LINK_NEEDED = "この部門には連結は不要です。";
inline constexpr const char* ASK_REMOVE = "連結科目をすべて削除します。";
inline constexpr const char* ASK_IMPORT =
    "この処理を実行すると、現在のデータは削除されて読込先のデータで上書されます。実行しますか。";
inline constexpr const char* TOTAL_LINKED =
    "は計科目ですので連結しないでください。読み込み処理を中止します。";
inline constexpr const char* REPORT_TITLE = "NPO法人会計と他会計との連結表";
inline constexpr const char* DROPPED_TITLE = "取り込まれない仕訳の一覧";
}  // namespace link_text

// The four files of the converter, with their work tables.
struct TLinkFile {
  const char* FileName;
  const char* Table;
};
inline constexpr TLinkFile LINK_FILES[] = {{"XBUMON.CSV", "Xbumon"},
                                           {"Xkamoku.CSV", "Xkamoku"},
                                           {"XMkamoku.CSV", "XMkamoku"},
                                           {"Xdenpyou1.CSV", "Xdenpyou1"}};

// A line of "Xdenpyou1" the import cannot carry over, and why.
struct TDroppedLine {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  std::string Date;  // "yyyy/mm/dd"
  std::string Lcode, Rcode;
  std::string Lkingaku, Rkingaku;
  std::string Reason;
};

// One row of the link print.
struct TLinkRow {
  std::string XCode, XName, NCode, NName;
  bool Total = false;  // a totalling account of the other edition
  int32_t XFlgA = 0;
};

// A row of this chart ("kamoku") or of the departments ("BUMON", "LinkBumon")
// as the link grids show it.
struct TChartRow {
  std::string Code, Name;
  bool Total = false;  // kamoku: FlgA not 0; BUMON: F1 not 1
};
struct TDepartmentLinkRow {
  int32_t Code = 0;
  std::string Name;
  int32_t Input = 0;               // P1
  std::string Linked, LinkedName;  // P3, S1
};

enum class TLinkStep : uint8_t {
  BuildJournal,  // the new journal written into "WTBL7"
  BuildFigures,  // the copy of "Mkamoku" filled
};

class TLinkImport {
public:
  static constexpr const char* SCRATCH_FIGURES = "WTBLM";

  TLinkImport(TDM& dm, fw::TMessageSink& sink) noexcept : FDM(dm), FSink(sink) {}

  // The link and work tables, created when missing.
  void CreateTables();

  // "ステップ①": the converter does not run here; says so.
  void StepOne();
  // "ステップ②": the four files of `folder` (ending in "/") into the work
  // tables, then the links refreshed. A missing file is named and nothing
  // is loaded; an account linked to a code this chart lacks is named.
  bool StepTwo(const std::string& folder);

  // Links the "Link" row `xcode` to account `ncode` of "kamoku"; false,
  // with the message, when either is a total.
  bool LinkAccount(const std::string& xcode, const std::string& ncode);
  // Links the "LinkBumon" row `code` to department `bumonCode` of "BUMON".
  bool LinkDepartment(int32_t code, int32_t bumonCode);
  // Clears the rest of the link of row `xcode` when its Nkamoku_CD is empty.
  void LinkNDel(const std::string& xcode);
  // "連結削除".
  bool RemoveLinks();

  // The rows of the link print, in code order.
  std::vector<TLinkRow> LinkRows() const;

  std::vector<TChartRow> ChartRows() const;
  std::vector<TChartRow> DepartmentRows() const;
  std::vector<TDepartmentLinkRow> DepartmentLinkRows() const;

  // "インポートの実行". `confirmDropped` is shown the lines that will not be
  // carried over (when there are any) before anything is replaced, and
  // answers whether to go on.
  bool Import(const std::function<bool(const std::vector<TDroppedLine>&)>& confirmDropped);

  int32_t Imported() const noexcept { return FImported; }
  const std::vector<TDroppedLine>& Dropped() const noexcept { return FDropped; }

  std::function<void(TLinkStep)> OnStep;
  std::function<void(TSwapStep)> OnSwapStep;

private:
  struct TAccountLink {
    std::string NCode;
    int32_t XFlgA = 0;
    std::optional<int32_t> XFlgC, NFlgC;
  };
  void Step(TLinkStep step) {
    if (OnStep) OnStep(step);
  }
  void Show(const std::string& text, bool error = true);
  bool Ask(const std::string& text);
  std::map<std::string, TAccountLink> ReadLinks() const;
  // Department of the other edition → department of this chart.
  std::map<int32_t, int32_t> ReadDepartmentLinks() const;
  void BuildJournal(const std::map<std::string, TAccountLink>& links,
                    const std::map<int32_t, int32_t>& departments);
  void BuildFigures(const std::map<std::string, TAccountLink>& links,
                    const std::map<int32_t, int32_t>& departments);

  TDM& FDM;
  fw::TMessageSink& FSink;
  int32_t FImported = 0;
  std::vector<TDroppedLine> FDropped;
};

}  // namespace app::journal
