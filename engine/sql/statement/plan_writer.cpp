/*
 * Builds a readable text account of how an SQL statement is executed. The Plan functions each
 * phrase one section and pass it piece by piece to TPlanWriter::Add, which wraps long text and
 * stores it as an entry; Text then joins the entries in the order they were added. Sections
 * therefore appear in call order, with the header first and the footer last. Each section function
 * returns at once when the writer is disabled, so no text is built for an unwanted plan.
 */
#include "engine/sql/statement/plan_writer.h"

#include <iterator>
#include <string>

#include "engine/expr/tree/exp_tree.h"
#include "engine/expr/values/exp_token.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/int_text.h"

namespace korval {

// The break characters are ASCII bytes below 0x40, which never occur as the
// trail byte of a CP932 character, so bytes can be scanned one by one.
rtl::AnsiString WrapPlanText(std::string_view text, size_t width) {
  // width must not be 0, because the reserve below divides by it. With width 10, "hello world foo"
  // passes the limit at the "d" of "world", so CR LF goes in after "hello " and the second line is
  // "world foo". A word longer than width stays whole.
  rtl::AnsiString out;
  out.reserve(text.size() + text.size() / width * 2);
  size_t lineStart = 0;
  size_t breakAt = rtl::AnsiString::npos;  // where a CR LF may go in `out`
  for (const char c : text) {
    out += c;
    // A line break already in the text restarts the count, so existing lines are measured
    // separately.
    if (c == '\r' || c == '\n') {
      lineStart = out.size();
      breakAt = rtl::AnsiString::npos;
      continue;
    }
    // The break falls after the character, which keeps the space, comma or hyphen at the end of
    // the old line.
    if (c == ' ' || c == ',' || c == '-') breakAt = out.size();
    // The last test waits for a character after the break point. Without it, a break character
    // that itself passes the limit would leave an empty line when the text ends there.
    if (out.size() - lineStart > width && breakAt != rtl::AnsiString::npos && breakAt > lineStart &&
        breakAt < out.size()) {
      out.insert(breakAt, "\r\n");
      // The new line starts past the two inserted bytes. No break point can remain in the moved
      // tail, since breakAt was the latest one.
      lineStart = breakAt + 2;
      breakAt = rtl::AnsiString::npos;
    }
  }
  return out;
}

void TPlanWriter::Add(std::string_view text) {
  // Text added while the writer is disabled is dropped, not kept for later.
  if (FEnabled) FEntries.push_back(WrapPlanText(text));
}

rtl::AnsiString TPlanWriter::Text() const {
  rtl::AnsiString text;
  // Every entry ends in CR LF, the last included, so an empty entry shows as a blank line.
  for (const auto& entry : FEntries) text += entry + "\r\n";
  return text;
}

namespace {

const std::string DOUBLE_RULE(80, '=');

// Though made of break characters, this rule is never split by WrapPlanText: breakAt always equals
// the current size.
const std::string SINGLE_RULE(80, '-');

}  // namespace

void PlanStatementHeader(TPlanWriter& plan, std::string_view statementText,
                         std::string_view heading) {
  if (!plan.Enabled()) return;
  // An empty heading selects the form for a whole statement; any other text gives a lighter,
  // titled section.
  const std::string& rule = heading.empty() ? DOUBLE_RULE : SINGLE_RULE;
  plan.Add(rule);
  plan.Add(heading.empty() ? std::string_view("SQL statement (Executed with 4.42 Build 2)")
                           : heading);
  plan.Add(rule);
  plan.Add("");
  // Strips trailing blanks and control characters. The cast matters where char is signed: CP932
  // bytes from 0x80 up would compare as negative and be cut off.
  while (!statementText.empty() && static_cast<unsigned char>(statementText.back()) <= ' ')
    statementText.remove_suffix(1);
  plan.Add(statementText);
  plan.Add("");
}

void PlanStatementFooter(TPlanWriter& plan, int32_t rowsAffected, double seconds, bool inner) {
  if (!plan.Enabled()) return;
  // An inner query closes with a plain rule, and its row count and time are ignored.
  if (inner) {
    plan.Add(SINGLE_RULE);
    plan.Add("");
    return;
  }
  plan.Add(DOUBLE_RULE);
  plan.Add(">>>>> " + rtl::IntToStr(rowsAffected) + " rows affected in " +
           rtl::FloatToStr(seconds) + " seconds");
  plan.Add(DOUBLE_RULE);
}

rtl::AnsiString PlanMergeHeading(uint8_t mergeType) {
  static const char* const TEXTS[] = {
      "", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
  // Type 0 and values past the table give an empty string, while 2 gives "UNION ALL query".
  // PlanStatementHeader treats an empty heading as a whole statement.
  if (mergeType == 0 || mergeType >= std::size(TEXTS)) return {};
  return rtl::AnsiString(TEXTS[mergeType]) + " query";
}

void PlanTablesInvolved(TPlanWriter& plan, const std::vector<TPlanTable>& tables) {
  if (!plan.Enabled()) return;
  plan.Add("Tables Involved");
  plan.Add("---------------");
  plan.Add("");
  for (const TPlanTable& table : tables) {
    plan.Add(table.TableName + " (" + table.Alias + ") table opened " +
             (table.Exclusive ? "exclusive" : "shared") + ", has " + rtl::IntToStr(table.Rows) +
             " rows");
  }
  plan.Add("");
}

void PlanWhereHeader(TPlanWriter& plan, const TExpToken* where) {
  if (!plan.Enabled()) return;
  plan.Add("WHERE Clause Execution");
  plan.Add("----------------------");
  plan.Add("");
  bool textSearch = false;
  VisitExpressionTree(where, [&](const TExpToken& node) {
    // Once set, the flag stays set, so the note appears once however many matching nodes there
    // are.
    textSearch = textSearch || node.TokenOperator() == eoTEXTSEARCH;
  });
  if (textSearch) {
    plan.Add(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    plan.Add("");
  }
  if (!ExpressionContainsNot(where)) return;
  plan.Add(
      "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
      "due to the need for an additional record scan to remove deleted records");
  plan.Add("");
}

void PlanFilteredCondition(TPlanWriter& plan, const TPlanFilter& filter) {
  if (!plan.Enabled()) return;
  plan.Add("The expression:");
  plan.Add("");
  plan.Add(filter.ConditionText);
  plan.Add("");
  // The AnsiString wrapper is needed because two const char* values cannot be joined with +.
  plan.Add(rtl::AnsiString(filter.Rewritten ? "has been rewritten and is " : "is ") +
           PlanLevelText(filter.Level) + ", covers " + rtl::IntToStr(filter.Covers) +
           " rows or index keys, costs " + std::to_string(filter.Cost) +
           " bytes, and will be applied to the " + filter.TableName + " table (" + filter.Alias +
           ") before any joins");
  plan.Add("");
}

void PlanScannedCondition(TPlanWriter& plan, std::string_view conditionText, uint8_t level,
                          std::string_view tableName, std::string_view alias) {
  if (!plan.Enabled()) return;
  plan.Add("The expression:");
  plan.Add("");
  plan.Add(conditionText);
  plan.Add("");
  plan.Add(rtl::AnsiString("is ") + PlanLevelText(level) +
           " and will be applied to each candidate row in the " + rtl::AnsiString(tableName) +
           " table (" + rtl::AnsiString(alias) + ") as the result set is generated");
  plan.Add("");
}

void PlanOuterJoinCondition(TPlanWriter& plan, std::string_view conditionText,
                            std::string_view tableName, std::string_view alias) {
  if (!plan.Enabled()) return;
  plan.Add("The expression:");
  plan.Add("");
  plan.Add(conditionText);
  plan.Add("");
  plan.Add(
      "will be applied to each candidate row in the result set as the result set is generated "
      "due to the " +
      rtl::AnsiString(tableName) + " table (" + rtl::AnsiString(alias) +
      ") being the target of an OUTER join");
  plan.Add("");
}

void PlanSubQueryTest(TPlanWriter& plan, std::string_view testText, uint8_t level, int64_t cost) {
  if (!plan.Enabled()) return;
  plan.Add("Sub-Query Execution");
  plan.Add("-------------------");
  plan.Add("");
  plan.Add("The expression:");
  plan.Add("");
  plan.Add(testText);
  plan.Add("");
  plan.Add(rtl::AnsiString("is ") + PlanLevelText(level) + " and is estimated to cost " +
           std::to_string(cost) + " bytes per candidate row");
  plan.Add("");
}

const char* PlanLevelText(uint8_t level) noexcept {
  switch (level) {
    case 2:
      return "OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    // Level 0 and any unknown level read as un-optimized. The results are string literals, so
    // callers never free them.
    default:
      return "UN-OPTIMIZED";
  }
}

}  // namespace korval
