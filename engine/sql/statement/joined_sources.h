#pragma once
// TJoinedSources: the evaluator's and the verifier's view of a statement's
// tables when it joins several, and the combining of their records.
//
// The first table is the one read record by record (the target of UPDATE
// and DELETE, the first FROM table of a SELECT, or the right-hand table of
// a RIGHT OUTER JOIN); each other table is joined to what comes before it,
// in the order the FROM clause names them, with the ON condition of its JOIN (none for a table
// listed after a comma), its records read into memory once per execution.
//
// A column is a field of the table its correlation name names, or, written
// bare, of the first table in FROM order that has it (the name is then noted on the
// column); its value is read from that table's current record (BLOBs read
// blank), and is NULL while an outer join gives the table no record.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/sql/expr/values/exp_links.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
class TExpToken;
struct TFieldDefinition;

class TDataQuery;

// A RIGHT OUTER JOIN of a SELECT becomes a LEFT OUTER JOIN the other way
// round, one after another from the first: its right-hand table is read
// record by record and the tables before it, joined as they were, are
// joined to it as one side (one NULL record for all of them where none
// matches), its ON condition unchanged; the joins after it keep their
// places. The query is changed in place; a query without such a join is
// left as it is.
void ConvertRightOuterJoins(TDataQuery& query);

class TPlanWriter;
class TJoinedSources;

// The plan of a join's reading: "Join Ordering" with the driver table and
// how each other table is joined (CARTESIAN JOIN, or the INNER or LEFT
// OUTER JOIN expression: the ON condition, or the WHERE equality a table
// is looked up by), the order kept; the WHERE as the scan expression
// tested on every combination; "Join Execution".
void PlanJoins(TPlanWriter& plan, const TJoinedSources& sources, const TDataQuery& query);

class TJoinedSources final : public TExpFieldValues {
public:
  struct TSource {
    TDataCursor* Cursor = nullptr;
    // What the text functions ask about the table's text index; a column
    // bound to this table names it (none: they answer false and 0).
    TExpDataSource* DataSource = nullptr;
    rtl::AnsiString Alias;
    const uint8_t* Record = nullptr;
    TExpToken* Condition = nullptr;  // ON condition; none after a comma
    bool LeftOuter = false;
    // The sources its join's side holds, this one and those after it: more
    // than one for a turned RIGHT OUTER JOIN, whose condition is then tested
    // once the last of them has a record, and whose NULL record is one for
    // all of them.
    uint16_t Span = 1;
    uint16_t OutputOrder = 0;  // place in the FROM clause (a RIGHT JOIN turns the order)
    std::vector<std::vector<uint8_t>> Rows;  // a joined table's records
    // The lookup of Rows by one equality every combination must meet: this
    // table's column KeyColumn equal to the earlier tables' column
    // KeyProbe, both of one number type. The candidates it gives are then
    // tested with the whole condition, as without it.
    TExpToken* KeyColumn = nullptr;
    TExpToken* KeyProbe = nullptr;
    std::vector<std::pair<long double, int32_t>> Keys;  // by value, then place
    std::vector<int32_t> NullKeys;                      // places of NULL keys
  };

  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override;

  // After the conditions are bound: finds for each joined table an
  // equality of its ON condition (of the WHERE, for a table not outer
  // joined) with a column of it on one side and a column of an earlier
  // table on the other, both of one number type, to look its rows up by.
  void FindKeys(TExpToken* where);

  // Reads the records of every table but the first into its Rows, in the
  // cursor's order, and the lookup of its keys.
  void LoadJoinedRows(int32_t localeID);

  // With the first table's current record set (Sources[0].Record): calls
  // `emit` once for every combination, in table order, of records of the
  // other tables that the ON conditions accept (a LEFT OUTER JOIN without
  // any giving a NULL record) and `where` (null: none) accepts, with the
  // records made current. `partners[k]` is the place in Sources[k + 1].Rows
  // of the record combined, -1 for a NULL record.
  void Combine(TExpToken* where, int32_t localeID,
               const std::function<void(const std::vector<int32_t>& partners)>& emit);

  // Makes the given combination of joined records current again.
  void SetPartners(const std::vector<int32_t>& partners);

  // The sources in FROM clause order (OutputOrder), where a bare column
  // name is looked for and "*" takes its columns from.
  std::vector<size_t> InOutputOrder() const;

  // The verifier's field callback; `self` is a TJoinedSources.
  static bool LookUp(void* self, TExpToken& token);
  // A field callback for values that name no column.
  static bool NoColumns(void*, TExpToken&) { return false; }
  static void SetColumn(TExpToken& token, const TFieldDefinition& field, uint16_t number);
  // The table of a bound column.
  size_t SourceOf(const TExpToken& token) const;

  std::vector<TSource> Sources;

private:
  bool Holds(TExpToken& condition, int32_t localeID);
  bool FindKey(size_t k, TExpToken* condition);
  // The places in Sources[k].Rows that can meet its key, in order.
  std::vector<int32_t> Candidates(size_t k, int32_t localeID);
  bool SidesHold(size_t last, size_t first, int32_t localeID);
  void CombineFrom(size_t k, TExpToken* where, int32_t localeID, std::vector<int32_t>& partners,
                   const std::function<void(const std::vector<int32_t>&)>& emit);

  std::vector<char> FMatched;  // per source: its side met its condition
};

}  // namespace korval
