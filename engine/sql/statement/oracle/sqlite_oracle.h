#pragma once
// SQLite in memory as the oracle of the differential tests: statements run
// on it and its rows come back as text, "a|b|c" per row, "-" for NULL and
// numbers in the form NumberText gives (the engine's rows are written the
// same way), and the random constants both sides are given.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/values/exp_values.h"
#include "engine/sql/statement/single_select.h"

namespace korval::testing {

inline std::string NumberText(long double n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6Lg", n);
  return text;
}

class TOracle {
public:
  TOracle() { sqlite3_open(":memory:", &FDb); }
  ~TOracle() { sqlite3_close(FDb); }
  TOracle(const TOracle&) = delete;
  TOracle& operator=(const TOracle&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (message ? message : "");
      sqlite3_free(message);
    }
  }

  // Rows the last INSERT, UPDATE or DELETE changed.
  int Changes() const { return sqlite3_changes(FDb); }

  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(FDb);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) line += "|";
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL:
            line += "-";
            break;
          case SQLITE_TEXT:
            line += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            break;
          default:
            line += NumberText(sqlite3_column_double(statement, c));
        }
      }
      rows.push_back(line);
    }
    sqlite3_finalize(statement);
    return rows;
  }

private:
  sqlite3* FDb = nullptr;
};

// The engine's rows written as the oracle writes its own.
inline std::vector<std::string> EngineRows(const TSelectResult& result) {
  std::vector<std::string> rows;
  for (const auto& row : result.Rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "|";
      const TResultValue& v = row[c];
      if (v.IsNull)
        line += "-";
      else if (IsExpTextType(v.DataType))
        line += v.Text();
      else
        line += NumberText(v.Number());
    }
    rows.push_back(line);
  }
  return rows;
}

// Random constants of the four columns of the tables both sides hold: id,
// a (small integers), s (short lower-case texts) and f (floats exact in
// binary).
class TRandomConstants {
public:
  explicit TRandomConstants(std::mt19937& random) : FRandom(random) {}

  int Pick(int n) { return static_cast<int>(FRandom() % static_cast<unsigned>(n)); }

  // An INSERT of row `id` into `table`: a, s and f each left NULL one time
  // in five; `columns` and `values` go first (after id) when given.
  std::string Insert(const std::string& table, int id, std::string columns = "",
                     std::string values = "") {
    columns = "id" + columns;
    values = std::to_string(id) + values;
    static const char* const NAMES[] = {"", "a", "s", "f"};
    for (int column = 1; column <= 3; ++column) {
      if (Pick(5) == 0) continue;  // left NULL
      columns += std::string(", ") + NAMES[column];
      values += ", " + Constant(column);
    }
    return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")";
  }

  std::string Constant(int column) {
    static const char* const WORDS[] = {"'ab'", "'abc'", "'b'", "'ca'", "'cab'"};
    static const char* const FLOATS[] = {"-1.5", "0", "2.25", "7.5", "10"};
    switch (column) {
      case 0:
        return std::to_string(Pick(40));
      case 1:
        return std::to_string(Pick(11) - 5);
      case 2:
        return WORDS[Pick(5)];
      default:
        return FLOATS[Pick(5)];
    }
  }

private:
  std::mt19937& FRandom;
};

}  // namespace korval::testing
