#pragma once
// TVectorRowSource: rows held in memory, with named columns. A filter on the
// parameters stands in for a detail query ("where code = :code"): each
// parameter must equal the column of the same name.

#include <string>
#include <string_view>
#include <vector>

#include "platform/report/row_source.h"

namespace fw {

class TVectorRowSource : public TReportRowSource {
public:
  using TRow = std::vector<TReportValue>;

  explicit TVectorRowSource(std::vector<std::string> columns);

  // The row must have one value per column.
  void AddRow(TRow row);
  size_t RowCount() const noexcept { return FRows.size(); }

  void First() override;
  void Next() override;
  bool Eof() const override { return FPos >= FRows.size(); }
  TReportValue FieldValue(std::string_view name) const override;
  // Keeps only the rows whose column of each parameter's name holds the
  // parameter's value. An unknown name throws rtl::Exception.
  void SetParams(const TReportParams& params) override;

  // How many times First() ran: tests see a detail source reopened per row.
  int OpenCount() const noexcept { return FOpenCount; }

private:
  size_t ColumnIndex(std::string_view name) const;
  bool Matches(const TRow& row) const;
  void SkipFiltered();

  std::vector<std::string> FColumns;
  std::vector<TRow> FRows;
  std::vector<std::pair<size_t, TReportValue>> FFilter;
  size_t FPos = 0;
  int FOpenCount = 0;
};

}  // namespace fw
