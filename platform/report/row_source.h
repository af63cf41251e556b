#pragma once
// TReportRowSource: the rows a report band walks. The report engine knows
// nothing of datasets; a dataset adaptor implements this interface, and
// TVectorRowSource serves rows held in memory.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/report/report_value.h"

namespace fw {

// Parameters given to a detail source before it is reopened for a master
// row: name (without the ":") and value.
using TReportParams = std::vector<std::pair<std::string, TReportValue>>;

class TReportRowSource {
public:
  virtual ~TReportRowSource() = default;

  // Moves to the first row (reopening the source); Eof when there is none.
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // The value of a field of the current row. Throws rtl::Exception naming
  // the field when the source has no such field. Never called at Eof.
  virtual TReportValue FieldValue(std::string_view name) const = 0;
  // Parameters for the next First(); sources without parameters ignore them.
  virtual void SetParams(const TReportParams& params) { (void)params; }
};

}  // namespace fw
