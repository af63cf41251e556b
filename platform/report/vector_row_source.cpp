/*
 * Steps through rows in memory and shows only those that pass the filter. First() and Next() both
 * end in SkipFiltered(), which leaves the position on a matching row or past the last one, where
 * Eof() is true. SetParams() replaces the filter but does not move the position, so First() has to
 * follow it.
 */
#include "platform/report/vector_row_source.h"

#include "platform/rtl/exceptions.h"

namespace fw {

TVectorRowSource::TVectorRowSource(std::vector<std::string> columns)
    : FColumns(std::move(columns)) {}

void TVectorRowSource::AddRow(TRow row) {
  if (row.size() != FColumns.size())
    throw rtl::Exception("Row of " + std::to_string(row.size()) + " values for " +
                         std::to_string(FColumns.size()) + " columns");
  FRows.push_back(std::move(row));
}

size_t TVectorRowSource::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i] == name) return i;
  throw rtl::Exception("Field '" + std::string(name) + "' not found");
}

// Every filter entry must match; an empty filter lets all rows through.
bool TVectorRowSource::Matches(const TRow& row) const {
  for (const auto& [column, value] : FFilter)
    if (TReportValue::Compare(row[column], value) != 0) return false;
  return true;
}

void TVectorRowSource::SkipFiltered() {
  while (FPos < FRows.size() && !Matches(FRows[FPos])) ++FPos;
}

void TVectorRowSource::First() {
  ++FOpenCount;
  FPos = 0;
  SkipFiltered();
}

void TVectorRowSource::Next() {
  if (FPos < FRows.size()) ++FPos;
  SkipFiltered();
}

TReportValue TVectorRowSource::FieldValue(std::string_view name) const {
  return FRows.at(FPos)[ColumnIndex(name)];
}

void TVectorRowSource::SetParams(const TReportParams& params) {
  FFilter.clear();
  // Names become column indexes here, so Matches() needs no lookup by name.
  for (const auto& [name, value] : params) FFilter.emplace_back(ColumnIndex(name), value);
}

}  // namespace fw
