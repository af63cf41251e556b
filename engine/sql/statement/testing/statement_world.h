#pragma once
// A database of real tables in a test folder on which SQL statements run:
// any statement through one call, and the rows of a table as text.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/maintenance/table_verify.h"
#include "engine/cursor/order/cursor_counts.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/expr/values/exp_convert.h"
#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/data_statements.h"
#include "engine/sql/statement/definition_statements.h"
#include "engine/sql/statement/query_statement.h"
#include "engine/sql/statement/single_select.h"
#include "engine/sql/statement/statement_execution.h"
#include "platform/rtl/cp932.h"

namespace korval::testing {

// One result value as text: "-" for NULL, numbers in the shortest form.
inline std::string ValueText(const TResultValue& v) {
  if (v.IsNull) return "-";
  if (IsExpTextType(v.DataType)) return std::string(v.Text());
  if (v.DataType == DATATYPE_DATE) {
    uint8_t date[32] = {};
    std::memcpy(date, v.Bytes.data(), std::min<size_t>(v.Bytes.size(), 4));
    ConvertDataValue(DATATYPE_DATE, 4, 0, DATATYPE_STRING, sizeof date, 0, date);
    return reinterpret_cast<const char*>(date);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.10Lg", v.Number());
  return text;
}

class TStatementWorld : public TMaintenanceWorld {
public:
  // Runs one statement (UTF-8 text) and returns the rows it reports.
  int32_t Exec(const std::string& utf8) {
    TQueryStatement statement(Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(utf8));
    return Run(statement);
  }

  // Runs a prepared statement of any kind but SELECT.
  int32_t Run(TQueryStatement& statement) {
    return ExecuteNonSelectStatement(statement, Directory());
  }

  // The rows of a SELECT, each "a|b|c" (UTF-8).
  std::vector<std::string> Rows(const std::string& utf8) {
    TQueryStatement statement(Database());
    statement.PrepareStatement(rtl::Utf8ToCp932(utf8));
    TSingleTableSelect select(statement, Directory());
    std::vector<std::string> lines;
    for (const auto& row : select.Execute().Rows) {
      std::string line;
      for (const TResultValue& v : row) line += (line.empty() ? "" : "|") + ValueText(v);
      lines.push_back(rtl::Cp932ToUtf8(line));
    }
    return lines;
  }

  // Every index of `table` walked both ways holds every record, and the
  // verification finds nothing.
  bool Consistent(const std::string& table) {
    auto cursor = Cursor(table, false);
    cursor->OpenCursor();
    const int32_t records = cursor->Counts().RecordCount();
    const uint8_t indexes = cursor->DataTable()->IndexCount();
    cursor->CloseCursor(false);
    for (uint8_t pos = 0; pos <= indexes; ++pos) {
      if (WalkOrder(*this, table, pos, true, records + 1) != records) return false;
      if (WalkOrder(*this, table, pos, false, records + 1) != records) return false;
    }
    auto verify = Cursor(table, true);
    return VerifyTable(*verify);
  }
};

}  // namespace korval::testing
