#pragma once
// The plan of a statement's execution: entries of text that the executor
// writes while it runs, when the caller asked for a plan. Each entry is
// wrapped so that no line passes 80 bytes, a CR LF being inserted after the
// last blank, comma or hyphen that keeps the line within the width (a line
// with no such place stays long); an empty text adds an empty entry (a blank
// line). Without the switch nothing is kept, and callers test Enabled()
// before they compose expensive lines.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/cp932.h"

namespace korval {

class TExpToken;

// `text` with CR LF inserted so that no line passes `width` bytes where a
// break is possible.
rtl::AnsiString WrapPlanText(std::string_view text, size_t width = 80);

class TPlanWriter {
public:
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value) noexcept { FEnabled = value; }
  void Clear() noexcept { FEntries.clear(); }
  void Add(std::string_view text);
  const std::vector<rtl::AnsiString>& Entries() const noexcept { return FEntries; }
  // The entries as one text, each followed by CR LF.
  rtl::AnsiString Text() const;

private:
  bool FEnabled = false;
  std::vector<rtl::AnsiString> FEntries;
};

// The opening of an executed statement's plan: a rule of "=", the engine's
// line, a rule, a blank line, the statement's text (trailing blanks and
// control characters cut) and a blank line. A statement run inside
// another (`heading` not empty: "Sub-query", or "UNION query" and the
// like) opens with rules of "-" around the heading instead.
void PlanStatementHeader(TPlanWriter& plan, std::string_view statementText,
                         std::string_view heading = {});
// Its close: a rule, the rows affected and the seconds taken, a rule; for a
// statement run inside another a rule of "-" and a blank line.
void PlanStatementFooter(TPlanWriter& plan, int32_t rowsAffected, double seconds,
                         bool inner = false);
// The heading of a SELECT joined by a set operation (a TMergeType other
// than mtNone): "UNION query", "EXCEPT ALL query" and so on.
rtl::AnsiString PlanMergeHeading(uint8_t mergeType);
// The "Tables Involved" section: one line per table (name, correlation
// name, how it is opened and its rows), then a blank line.
struct TPlanTable {
  rtl::AnsiString TableName;
  rtl::AnsiString Alias;
  bool Exclusive = false;
  int32_t Rows = 0;
};
void PlanTablesInvolved(TPlanWriter& plan, const std::vector<TPlanTable>& tables);
// How far an index serves a condition: "OPTIMIZED", "PARTIALLY-OPTIMIZED"
// or "UN-OPTIMIZED" (TOptimizeLevel 2, 1, 0).
const char* PlanLevelText(uint8_t level) noexcept;

// "WHERE Clause Execution", with the notes on TEXTSEARCH and on NOT when
// the WHERE `where` holds them.
void PlanWhereHeader(TPlanWriter& plan, const TExpToken* where);
// A WHERE condition installed as a filter of a table: its text, its level,
// the rows or keys it covers, its cost estimate, and that it is applied to
// the table before any joins.
struct TPlanFilter {
  rtl::AnsiString ConditionText;
  bool Rewritten = false;
  uint8_t Level = 0;
  int32_t Covers = 0;
  int64_t Cost = 0;
  rtl::AnsiString TableName;
  rtl::AnsiString Alias;
};
void PlanFilteredCondition(TPlanWriter& plan, const TPlanFilter& filter);
// A WHERE condition tested on each record of the table as it is read.
void PlanScannedCondition(TPlanWriter& plan, std::string_view conditionText, uint8_t level,
                          std::string_view tableName, std::string_view alias);
// A WHERE condition on one table that an index would serve, tested on each
// combined row instead because the table is the target of an outer join
// (a filter ahead would drop the NULL row the join must give).
void PlanOuterJoinCondition(TPlanWriter& plan, std::string_view conditionText,
                            std::string_view tableName, std::string_view alias);
// "Sub-Query Execution": an IN or NOT IN test of a sub-select's rows, how
// far it is served (TOptimizeLevel) and the bytes it compares per row
// tested.
void PlanSubQueryTest(TPlanWriter& plan, std::string_view testText, uint8_t level, int64_t cost);

}  // namespace korval
