#pragma once
// TJoinedSources: the evaluator's and the verifier's view of a statement's
// tables when it joins several, and the combining of their records.
//
// The first table of the reading order (the driver) is read record by
// record; each other table is joined to what comes before it with the ON
// condition of its JOIN (none for a table listed after a comma), its
// records read into memory once per execution. The order starts as the
// FROM clause names the tables (a RIGHT OUTER JOIN turned, below), the
// target of UPDATE and DELETE first; join ordering may then make a smaller
// inner-joined table of a SELECT the driver (OrderJoins).
//
// A column is a field of the table its correlation name names, or, written
// bare, of the first table in FROM order that has it (the name is then noted on the
// column); its value is read from that table's current record (BLOBs read
// blank), and is NULL while an outer join gives the table no record.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cursor/order/range_file_read.h"
#include "engine/expr/values/exp_links.h"
#include "engine/expr/values/exp_token.h"
#include "engine/sql/statement/join_key_lookup.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TDataCursor;
class TExpToken;
class TRecordCondition;
struct TFieldDefinition;

class TDataQuery;

// A RIGHT OUTER JOIN becomes a LEFT OUTER JOIN the other way round, one
// after another from the first. The tables before it back to the head of
// its part of the FROM list (the first table, or the last one listed
// after a comma, with the tables JOINed to it) become one side: the
// right-hand table takes the head's place and the side, joined as it was,
// is joined to it (one NULL record for all of it where none matches), its
// ON condition unchanged; the tables before the head and the joins after it
// keep their places. `changesTarget` (UPDATE and DELETE): a part headed by
// the first table, the one changed, cannot turn, nor can a join whose ON
// condition names (by correlation name) no table of its own part and,
// last in FROM order, a table of that first part: 11949 "<table> table
// cannot be the target of a RIGHT OUTER JOIN" at the right-hand table. The
// query is changed in place.
void ConvertRightOuterJoins(TDataQuery& query, bool changesTarget = false);

class TPlanWriter;
class TJoinedSources;

// After the ON conditions are bound: each names a table other than its
// own, and none the FROM clause lists after its own (whose record would
// not be read yet). Otherwise 11949 "JOIN clause expression for table
// <alias> is invalid" or "Table correlation name <alias> in JOIN clause
// expression is invalid". A comparison of the WHERE between columns of two
// tables joins them (the later one to the earlier, or the earlier to the
// later when the later is inner joined already, unless either is reached
// from the other or the later side holds a constant); one that would so
// join a table a LEFT OUTER JOIN targets from another table is refused:
// 11949 "Table correlation name <alias> is the target of multiple join
// conditions in the WHERE or JOIN clause" (not checked where a RIGHT OUTER
// JOIN was turned, which hangs its part's tables the other way round).
void CheckJoinConditions(const TDataQuery& query, const TJoinedSources& sources);

// Join ordering at the start of an execution, with its plan: "Join
// Ordering" with the driver table and how each other table is joined
// (CARTESIAN JOIN, or the INNER or LEFT OUTER JOIN expression); then, unless
// NOJOINOPTIMIZE, tries the inner-joined tables with fewer records than the
// driver, smallest first, each once, as the new driver, and keeps the first
// order whose combined lookup level is no worse ("Optimized Join
// Ordering" and the new description), or says that the order stays. No
// order is tried while a join condition mixes tables in a way no lookup
// serves, nor when `movableDriver` is false (UPDATE and DELETE change the
// records of their driver). Then the WHERE as the scan expression tested on
// every combination, and "Join Execution". The order stays for the next
// execution.
void OrderJoins(TPlanWriter& plan, TJoinedSources& sources, const TDataQuery& query,
                bool movableDriver);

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
    // KeyProbe, both of one number type or both texts. The candidates it
    // gives are then tested with the whole condition, as without it. Texts
    // are looked up by their bytes, so only under the exact locale 0;
    // under another every row is a candidate.
    TExpToken* KeyColumn = nullptr;
    TExpToken* KeyProbe = nullptr;
    TJoinKeyLookup Lookup;  // Rows by their key, for this execution
    // For this execution, when texts are looked up and KeyProbe is a stored
    // text column: that field and its table's place in Sources, so the
    // probe's text is read from the record without the evaluator (null:
    // evaluated).
    const TFieldDefinition* ProbeField = nullptr;
    size_t ProbeSource = 0;
    bool TextLookup = false;  // the key is a text this execution
    // The equality KeyColumn = KeyProbe itself, and the AND-ed parts of the
    // condition and of Moved but it. KeyMet: the current record was found
    // by an exact lookup of its key (a non-NULL key equal to the probe's
    // non-NULL value), so the equality holds and only Checks are tested.
    TExpToken* KeyEquality = nullptr;
    std::vector<TExpToken*> Checks;
    // For this execution, beside Checks: an equality of two stored text
    // columns under the exact locale 0, which is then tested on the
    // records' bytes instead of through the evaluator (Left null: a check
    // the evaluator tests).
    struct TStoredEquality {
      const TFieldDefinition* Left = nullptr;
      const TFieldDefinition* Right = nullptr;
      size_t LeftSource = 0;
      size_t RightSource = 0;
    };
    std::vector<TStoredEquality> CheckEqualities;
    // KeyEquality is one of the AND-ed parts (not the WHERE's); for this
    // execution, KeyEquality tested on the stored bytes as a check is
    // (Left null: the evaluator tests it).
    bool KeyInConditions = false;
    TStoredEquality KeyBytes;
    bool KeyMet = false;
    // For this execution: every candidate an exact lookup gives meets all
    // its side asks (a side of this table alone, whose key's equality is
    // its whole condition, no row with a NULL key, and no longer side
    // ending at its place), so none is tested.
    bool Direct = false;
    std::vector<int32_t> Places;  // the candidates of the last lookup
    // A table much bigger than the combinations it joins (a SELECT's): each
    // probe reads the records of its key through a range on the index
    // KeyIndex, which starts with KeyColumn's field, into Rows instead of
    // all of them being loaded once (-1: loaded). The cursor's order
    // before the first range is HomeIndex (-1: none changed yet).
    int32_t KeyIndex = -1;
    int32_t HomeIndex = -1;
    // Conditions of inner joins whose tables were made to read before this
    // one: tested once this table has a record (on the driver, before any
    // joined table is read), like its own condition.
    std::vector<TExpToken*> Moved;
    std::vector<int32_t> Filters;  // handles of FilterTables' filters on Cursor
    // FilterTables' conditions on this table alone that no index serves:
    // tested on each record it reads (before any join), in this order; a
    // test of column-constant comparisons on the record's bytes where
    // RowConditions holds one at its place.
    std::vector<TExpToken*> RowTests;
    std::vector<std::shared_ptr<TRecordCondition>> RowConditions;
  };

  void ReadFieldValue(const uint8_t* recordBuffer, TExpToken& token) override;

  // After the conditions are bound: puts the tables after the driver in an
  // order that follows the equalities linking them (ConnectOrder), then
  // finds for each joined table an equality of its conditions (of the
  // WHERE too, for a table not outer joined) with a column of it on one
  // side and a column of a table read before it on the other, both of one
  // number type, to look its rows up by. The WHERE is kept for later
  // orders.
  void FindKeys(TExpToken* where);

  // JOINOPTIMIZECOSTS: tables are weighed by the bytes a scan of them
  // reads, not by their records, where join ordering compares them.
  bool WeighCosts = false;

  // Before each execution: each part of the WHERE or of an inner join's
  // condition (for a table outside the outer joins' sides), or of a table's
  // own join condition, that names that table alone is tested on the
  // table's records as they are read, before any join (the conditions are
  // still tested on every combination). On a
  // table read through a TSourceCursor (its DataSource) a part an index
  // serves becomes a filter on its cursor instead, so that only those
  // records are read and join ordering counts them; the last execution's
  // filters go first. Plan lines for each filter ("WHERE Clause
  // Execution").
  void FilterTables(TExpToken* where, int32_t localeID, TPlanWriter& plan);
  // The records the table reads: those its filters leave.
  int32_t RecordCount(size_t source) const;
  // Once the order is fixed and the other tables are loaded: the driver's
  // row tests of column-constant comparisons with an equality among them
  // (read through a TSourceCursor) also become filters on its cursor, so
  // that the cursor's scan of the stored records, not a read of each,
  // passes over the records they refuse (a test that refuses few costs
  // the scan, about a third of a read). The row tests stay; the filters go
  // with the next FilterTables.
  void FilterDriver(int32_t localeID);

  // The reading order: the sources' places in Sources, the driver first.
  const std::vector<size_t>& Order();
  size_t Driver() { return Order().front(); }

  // Reads the records of every table but the driver into its Rows, in the
  // cursor's order, and the lookup of its keys. Once the order is fixed,
  // before Combine.
  void LoadJoinedRows(int32_t localeID);

  // With the driver's current record set (Sources[Driver()].Record): calls
  // `emit` once for every combination, in reading order, of records of the
  // other tables that the ON conditions accept (a LEFT OUTER JOIN without
  // any giving a NULL record) and `where` (null: none) accepts, with the
  // records made current. `partners[k]` is the place in Sources[k + 1].Rows
  // of the record combined, -1 for a NULL record (kept only while the
  // first source drives).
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

  // Join ordering's steps (OrderJoins). The table to try as driver next
  // (Sources.size(): none); the combined level of the lookups; the order
  // with `source` as driver kept when its level is no worse than `before`
  // (true), else the order as it was.
  size_t NextDriverToTry(const std::vector<size_t>& tried);
  TOptimizeLevel JoinLevel();
  // The level of one table's lookup: full when its key is all its
  // conditions ask, partial when they ask more, none without a key; false
  // for a cartesian link (no condition).
  bool LookupLevel(const TSource& source, TOptimizeLevel& level) const;
  // The text of a table's join conditions (its key's equality from the
  // WHERE when it has none), and the trees it is made of.
  rtl::AnsiString ConditionText(const TSource& source,
                                std::vector<const TExpToken*>& conditions) const;
  bool TryDriver(size_t source, TOptimizeLevel before);
  // The plan text of the current order.
  rtl::AnsiString DescribeJoins();

private:
  bool Holds(TExpToken& condition, int32_t localeID);
  bool TestsHold(const TSource& source, int32_t localeID);
  bool RowTestsHold(const TSource& source, int32_t localeID);
  bool FindKey(size_t k, TExpToken* condition);
  int64_t Weight(size_t source) const;
  std::vector<std::vector<char>> Links() const;
  void ConnectOrder();
  size_t PositionOf(size_t source);
  bool InOuterSide(size_t position);
  // The sources a condition names, by place in Sources.
  std::vector<size_t> Named(const TExpToken* condition) const;
  bool HasJoinScan(const TSource& source);
  bool NamesOnly(TExpToken* condition, size_t source) const;
  int32_t RangeIndex(const TSource& source, int32_t localeID) const;
  void ReadRows(TSource& source, int32_t localeID);
  void ReadKeyRange(TSource& source, int32_t localeID);
  void GoHome(TSource& source);
  bool IsInnerTarget(size_t position);
  void MakeDriver(size_t source);
  // The places in Sources[k].Rows that can meet its key, in order.
  // `exact`: they were found by the value of the key where equal values
  // mean an equality that holds (NULL keys aside). The view lasts until
  // the table's next lookup.
  std::span<const int32_t> Candidates(size_t k, int32_t localeID, bool& exact);
  bool StoredProbe(const TSource& source, std::string_view& text) const;
  TSource::TStoredEquality StoredEquality(const TExpToken& check, int32_t localeID) const;
  bool EqualityHolds(const TSource::TStoredEquality& equality) const;
  bool ChecksHold(const TSource& source, int32_t localeID);
  bool KeyHolds(const TSource& source, int32_t localeID);
  bool SidesHold(size_t last, size_t first, int32_t localeID);
  void CombineAfter(size_t k, TExpToken* where, int32_t localeID, std::vector<int32_t>& partners,
                    const std::function<void(const std::vector<int32_t>&)>& emit);
  void CombineFrom(size_t k, TExpToken* where, int32_t localeID, std::vector<int32_t>& partners,
                   const std::function<void(const std::vector<int32_t>&)>& emit);

  // The WHERE's AND-ed parts as each combination tests them, made for the
  // `where` Combine was given (FWhereTestsOf) once an execution (made
  // false by LoadJoinedRows). Of the parts that only compare columns and
  // constants, one that is a table's row test is left out (every record of
  // that table a combination holds met it already), and one on the driver
  // alone is tested once for the driver's record (FDriverWhereTests). The
  // key equality of a table looked up by it (KeyOf) holds by an exact
  // lookup, and is tested on the stored bytes where it can be.
  struct TWhereTest {
    TExpToken* Part = nullptr;
    const TSource* KeyOf = nullptr;
  };
  void MakeWhereTests(TExpToken* where);
  bool WhereHolds(int32_t localeID);
  std::vector<TWhereTest> FWhereTests;
  std::vector<TExpToken*> FDriverWhereTests;
  const TExpToken* FWhereTestsOf = nullptr;
  bool FWhereTestsMade = false;
  std::vector<char> FMatched;      // per reading place: its side met its condition
  // Per reading place: the places, last first, whose side ends there (set
  // by LoadJoinedRows for the order of the execution).
  std::vector<std::vector<size_t>> FSidesEnding;
  std::vector<int32_t> FPartners;  // Combine's, kept for its next call
  std::vector<size_t> FOrder;
  TExpToken* FWhere = nullptr;  // of FindKeys
  // A probe's key range read in file order (ReadKeyRange), its buffers
  // kept from one probe to the next.
  TRangeFileRead FRangeRead;
};

}  // namespace korval
