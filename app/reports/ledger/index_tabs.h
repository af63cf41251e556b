#pragma once
// TIndex: account names for adhesive index tabs ("インデックス"). The
// accounts of the chosen levels and classes (and, by default, only those
// used in the period) in code order, their names without blanks, laid out
// six tabs across an A4 sheet, each name twice in vertical text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"

namespace fw {
class TMessageSink;
}
namespace app {
class TDM;
}

namespace app::reports {

struct TIndexOptions {
  static constexpr const char* Caption = "Index";
  static constexpr const char* Note =
      "コクヨ　タックインデックス（大）A4　４２面　に対応しています。";
  static constexpr const char* PaperItems[2] = {"KPC-T691B-R", "LBP-T691B-R(販売完了品)"};

  bool Assets = true, Liabilities = true, Income = true, Expenses = true;
  bool Level3 = false, Level2 = false, Level1 = false, Level0 = true;
  int32_t UsedOnly = 1;        // "全ての科目" 0, "使用科目のみ" 1
  int32_t Paper = 0;           // "用紙規格"
  std::string FontSize = "8";  // "フォント数"
};

// The tab labels laid out; the names the query gave, in order.
struct TIndexJob {
  TIndexJob();
  ~TIndexJob();
  TIndexJob(const TIndexJob&) = delete;
  TIndexJob& operator=(const TIndexJob&) = delete;

  fw::TReport Report;
  fw::TVectorRowSource Rows;
  std::vector<std::string> Names;
};

class TIndex {
public:
  static constexpr const char* NoLevelText =
      "印刷する科目の階層（大科目・中科目・小科目の計科目・入力科目）を選んでください。";
  static constexpr const char* NoClassText =
      "印刷する科目の区分（資産・負債・収入・支出）を選んでください。";
  static constexpr const char* FontSizeText =
      "「フォント数」には 1 から 99 までの整数を入力してください。";

  TIndex(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}

  // The query over the work accounts; nothing (after the message naming
  // what is missing) when no level or no class is ticked.
  std::optional<std::string> Sql(const TIndexOptions& options) const;
  // "実　　行": the labels, or nothing after a message.
  std::unique_ptr<TIndexJob> Prepare(const TIndexOptions& options) const;

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
};

}  // namespace app::reports
