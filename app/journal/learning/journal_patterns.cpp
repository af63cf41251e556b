/*
 * Stores journal patterns as a header in DMemH and lines in DMem, joined by number (ID and SNo)
 * and department (GID). FHeaders is the shared cursor: Select, Register, DeleteCurrent and
 * MoveToDepartment act on its current row, so Activate has to open it first. Work that changes
 * both tables runs in one transaction, which keeps a header and its lines together. The choice
 * between one department's patterns and all of them is a filter on FHeaders, loaded by Activate
 * and saved by Close.
 */
#include "app/journal/learning/journal_patterns.h"

#include "app/journal/learning/renumber.h"
#include "app/shell/app_state.h"
#include "app/shell/component_tables.h"
#include "app/shell/form_settings.h"
#include "app/shell/schema.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// In SQL a comparison with null is never true, so patterns without a department need statements of
// their own. Mind the parameters: PM1 is the number when deleting but the department when
// selecting.
constexpr const char* DELETE_LINES = "Delete From DMem where SNo= :PM1 and GID=:PM2";
constexpr const char* DELETE_LINES_NO_GID = "Delete From DMem where SNo= :PM1 and GID is null";
constexpr const char* SELECT_LINES =
    "Select * From DMem where GID=:PM1 and SNo= :PM2 Order By SNo,Sub_No";
constexpr const char* SELECT_LINES_NO_GID =
    "Select * From DMem where GID is null and SNo= :PM2 Order By SNo,Sub_No";
constexpr const char* MOVE_HEADER = "Update DmemH Set GID=:PM1 where GID=:PM2 and ID=:PM3";
constexpr const char* MOVE_LINES = "Update Dmem Set GID=:PM1 where GID=:PM2 and SNo=:PM3";
// Activate and RebuildDepartments open the headers by this index, so it must exist before either
// does.
constexpr const char* ID_INDEX = "Create Index if Not Exists \"ID\" On DMemH([ID]) ";

std::unique_ptr<korval::TKORVALQuery> NewQuery(korval::TKORVALDatabase& database,
                                               const std::string& sql) {
  auto query = std::make_unique<korval::TKORVALQuery>();
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQL(sql);
  return query;
}

// Keeps null apart from 0, which decides between the statements with and without a department.
std::optional<int32_t> IntOrNone(fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

std::optional<rtl::TCurrency> AmountOrNone(fw::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsCurrency();
}

void SetInt(fw::TField& field, const std::optional<int32_t>& value) {
  if (value)
    field.SetAsInteger(*value);
  else
    field.Clear();
}

void SetAmount(fw::TField& field, const std::optional<rtl::TCurrency>& value) {
  if (value)
    field.SetAsCurrency(*value);
  else
    field.Clear();
}

// The text columns of a pattern line, by name, in both directions.
template <class TLine>
auto TextColumns(TLine& line) {
  // The pairs point into `line`, so they are valid only as long as it lives. Reading and writing
  // share this one list and cannot drift apart.
  return std::to_array<std::pair<const char*, decltype(&line.Lcode)>>({
      {"Lcode", &line.Lcode},
      {"Rcode", &line.Rcode},
      {"LHcode", &line.LHcode},
      {"RHcode", &line.RHcode},
      {"tekiyou1", &line.tekiyou1},
      {"tekiyou2", &line.tekiyou2},
      {"Lkamoku", &line.Lkamoku},
      {"Rkamoku", &line.Rkamoku},
      {"LHkamoku", &line.LHkamoku},
      {"RHkamoku", &line.RHkamoku},
      {"Bumonmei", &line.Bumonmei},
  });
}

template <class TLine>
auto ClassColumns(TLine& line) {
  return std::to_array<std::pair<const char*, decltype(&line.FlgT)>>({
      {"LflgS", &line.LflgS},
      {"RflgS", &line.RflgS},
      {"FlgT", &line.FlgT},
      {"FlgU", &line.FlgU},
      {"FlgV", &line.FlgV},
      {"FlgW", &line.FlgW},
  });
}

// With `amountsZero` the amounts stay unset instead of becoming 0, and the stored ones are not
// read.
TPatternLine ReadLine(fw::TDataSet& rows, bool amountsZero) {
  TPatternLine line;
  for (auto& [name, member] : TextColumns(line)) *member = rows.FieldByName(name)->AsString();
  for (auto& [name, member] : ClassColumns(line)) *member = IntOrNone(*rows.FieldByName(name));
  if (!amountsZero) {
    line.Lkingaku = AmountOrNone(*rows.FieldByName("Lkingaku"));
    line.Rkingaku = AmountOrNone(*rows.FieldByName("Rkingaku"));
  }
  return line;
}

void WriteLine(korval::TKORVALTable& table, TPatternLine line) {
  for (auto& [name, member] : TextColumns(line)) table.FieldByName(name)->SetAsString(*member);
  for (auto& [name, member] : ClassColumns(line)) SetInt(*table.FieldByName(name), *member);
  SetAmount(*table.FieldByName("Lkingaku"), line.Lkingaku);
  SetAmount(*table.FieldByName("Rkingaku"), line.Rkingaku);
}

bool NonZero(const std::optional<rtl::TCurrency>& amount) noexcept {
  return amount && amount->Raw() != 0;
}

}  // namespace

// Account codes alone do not count: a line with codes but no amount or description is left out
// when a pattern is registered.
bool TPatternLine::HasContent() const noexcept {
  return NonZero(Lkingaku) || NonZero(Rkingaku) || !tekiyou1.empty() || !tekiyou2.empty();
}

// The state is held by reference, so a later change of department is seen by the next post or
// ApplyChoice.
TJournalPatterns::TJournalPatterns(korval::TKORVALDatabase& work, korval::TKORVALDatabase& program,
                                   const TAppState& state, fw::TMessageSink& sink)
    : FWork(work),
      FProgram(program),
      FState(state),
      FSink(sink),
      FHeaders(NewTableOf(work, "DMemH")) {
  // A new pattern belongs to the current department. An edited one keeps
  // its department: its lines are stored under it, and a name changed in
  // the list of every department must not part the header from them.
  FHeaders->BeforePost = [this](fw::TDataSet& headers) {
    fw::TField* gid = headers.FieldByName("GID");
    if (headers.State() == fw::TDataSetState::dsInsert || gid->IsNull())
      gid->SetAsInteger(FState.BumonNo);
  };
}

TJournalPatterns::~TJournalPatterns() = default;

bool TJournalPatterns::ChoiceShown() const noexcept { return FState.BumonMode != 0; }

// A new header table starts with pattern 1. It is added through a table object without the
// BeforePost rule, so its department stays null.
void TJournalPatterns::EnsureTables() {
  std::unique_ptr<korval::TKORVALTable> headers = NewTableOf(FWork, "DMemH");
  if (!headers->Exists()) {
    for (const std::string& statement :
         CreateStatements(*FindSchemaTable(TSchemaFolder::Work, "DMemH")))
      FWork.Execute(statement);
    headers->Open();
    headers->Append();
    headers->FieldByName("ID")->SetAsInteger(1);
    headers->FieldByName("Name")->SetAsString(pattern_text::FIRST_NAME);
    headers->Post();
    headers->Close();
  }
  FWork.Execute(ID_INDEX);
  std::unique_ptr<korval::TKORVALTable> lines = NewTableOf(FWork, "DMem");
  if (!lines->Exists()) {
    for (const std::string& statement :
         CreateStatements(*FindSchemaTable(TSchemaFolder::Work, "DMem")))
      FWork.Execute(statement);
  }
}

void TJournalPatterns::Activate() {
  TFormSettings settings(FProgram, PATTERN_SETTINGS_ID);
  FPerBumon = settings.P(1, 0) == 1;
  FAmountsZero = settings.P(2, 0) == 1;
  EnsureTables();
  // Without departments to choose from, a saved choice must not filter the list. Close then stores
  // the choice as off.
  if (!ChoiceShown()) FPerBumon = false;
  FHeaders->Close();
  // EnsureTables has created the index by now, and it is chosen while the table is closed.
  FHeaders->SetIndexName("ID");
  FHeaders->Open();
  ApplyChoice();
}

void TJournalPatterns::SetPerBumon(bool value) {
  FPerBumon = value && ChoiceShown();
  ApplyChoice();
}

// The filter text is set in either case but takes effect only with the choice on. FPatternBumonNo
// is 0 while all departments are listed.
void TJournalPatterns::ApplyChoice() {
  FPatternBumonNo = FPerBumon ? FState.BumonNo : 0;
  FHeaders->SetFilter("GID=" + std::to_string(FState.BumonNo));
  FHeaders->SetFilteredValue(FPerBumon);
  FHeaders->First();
}

void TJournalPatterns::Select(std::vector<TPatternLine>& lines) {
  std::unique_ptr<korval::TKORVALQuery> query;
  if (!FHeaders->IsEmpty()) {
    fw::TField* gid = FHeaders->FieldByName("GID");
    query = NewQuery(FWork, gid->IsNull() ? SELECT_LINES_NO_GID : SELECT_LINES);
    if (!gid->IsNull()) query->ParamByName("PM1")->SetAsInteger(gid->AsInteger());
    query->ParamByName("PM2")->SetAsInteger(FHeaders->FieldByName("ID")->AsInteger());
    query->Open();
  }
  size_t i = 0;
  if (query) {
    for (query->First(); !query->Eof() && i < lines.size(); query->Next())
      lines[i++] = ReadLine(*query, FAmountsZero);
  }
  for (; i < lines.size(); ++i) lines[i] = TPatternLine();
  FPatternLoaded = 1;
}

void TJournalPatterns::IdEntered() {
  if (FHeaders->State() != fw::TDataSetState::dsEdit &&
      FHeaders->State() != fw::TDataSetState::dsInsert)
    return;
  fw::TField* id = FHeaders->FieldByName("ID");
  // Gives each department its own range of numbers: 5 typed in department 2 becomes 20005. Numbers
  // from 10000 up are left alone, so a second call does not shift them again.
  if (!id->IsNull() && id->AsInteger() < 10000)
    id->SetAsInteger(id->AsInteger() + FPatternBumonNo * 10000);
}

void TJournalPatterns::DeleteLines(int32_t id, const std::optional<int32_t>& gid) {
  std::unique_ptr<korval::TKORVALQuery> query =
      NewQuery(FWork, gid ? DELETE_LINES : DELETE_LINES_NO_GID);
  query->ParamByName("PM1")->SetAsInteger(id);
  if (gid) query->ParamByName("PM2")->SetAsInteger(*gid);
  query->ExecSQL();
}

void TJournalPatterns::Register(const std::vector<TPatternLine>& lines) {
  // A header still being edited is posted first, so that a newly typed pattern exists and its
  // number can be read.
  if (FHeaders->State() != fw::TDataSetState::dsBrowse) FHeaders->Post();
  if (FHeaders->IsEmpty()) return;
  InTransaction(FWork, {"DMemH", "DMem"}, [&] {
    const int32_t id = FHeaders->FieldByName("ID")->AsInteger();
    const int32_t gid = FState.BumonNo;
    // A pattern of another department registered here moves here; the
    // lines it had there go too, or they would come back with the next
    // pattern of that number there.
    const std::optional<int32_t> oldGid = IntOrNone(*FHeaders->FieldByName("GID"));
    // A null department differs from any number, so lines stored without a department are removed
    // here as well.
    if (oldGid != gid) DeleteLines(id, oldGid);
    FHeaders->Edit();
    FHeaders->FieldByName("GID")->SetAsInteger(gid);
    FHeaders->Post();
    // The old lines go before the new ones are added, so registering again replaces the pattern.
    DeleteLines(id, gid);
    std::unique_ptr<korval::TKORVALTable> rows = NewTableOf(FWork, "DMem");
    rows->Open();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].HasContent()) continue;
      rows->Append();
      rows->FieldByName("GID")->SetAsInteger(gid);
      rows->FieldByName("SNo")->SetAsInteger(id);
      // The number is the line's place on the slip; skipped empty lines leave gaps.
      rows->FieldByName("Sub_No")->SetAsInteger(int32_t(i) + 1);
      WriteLine(*rows, lines[i]);
      rows->Post();
    }
  });
  FPatternLoaded = 1;
}

void TJournalPatterns::DeleteCurrent() {
  if (FHeaders->IsEmpty()) return;
  InTransaction(FWork, {"DMemH", "DMem"}, [&] {
    // The lines go first, because their number and department are read from the header row that is
    // deleted next.
    DeleteLines(FHeaders->FieldByName("ID")->AsInteger(), IntOrNone(*FHeaders->FieldByName("GID")));
    FHeaders->Delete();
  });
}

// Returns false, with nothing changed, if there is no pattern, no choice of departments or no Yes
// to the warning.
bool TJournalPatterns::MoveToDepartment(int32_t target) {
  if (FHeaders->IsEmpty() || !ChoiceShown()) return false;
  if (FSink.Show(pattern_text::MOVE_WARNING, "", fw::TMsgKind::Confirmation,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes)
    return false;
  const int32_t gid = FHeaders->FieldByName("GID")->AsInteger();
  const int32_t id = FHeaders->FieldByName("ID")->AsInteger();
  InTransaction(FWork, {"DMemH", "DMem"}, [&] {
    // Both statements take the same three parameters: new department, old department, number.
    for (const char* sql : {MOVE_HEADER, MOVE_LINES}) {
      std::unique_ptr<korval::TKORVALQuery> query = NewQuery(FWork, sql);
      query->ParamByName("PM1")->SetAsInteger(target);
      query->ParamByName("PM2")->SetAsInteger(gid);
      query->ParamByName("PM3")->SetAsInteger(id);
      query->ExecSQL();
    }
  });
  // The update went past FHeaders by SQL, so its rows must be read again; with the filter on, the
  // moved pattern leaves the list.
  FHeaders->Refresh();
  return true;
}

void TJournalPatterns::RebuildDepartments() {
  InTransaction(FWork, {"DMemH", "DMem"}, [&] {
    FWork.Execute("update DMem Set GID=FlgT");
    // A separate table object has no BeforePost rule, so a null FlgT can clear the department
    // without the current one being filled in.
    std::unique_ptr<korval::TKORVALTable> headers = NewTableOf(FWork, "DMemH");
    headers->SetIndexName("ID");
    headers->Open();
    std::unique_ptr<korval::TKORVALTable> lines = NewTableOf(FWork, "DMem");
    lines->Open();
    for (headers->First(); !headers->Eof(); headers->Next()) {
      // The header takes the department of the first line found with its number. A pattern without
      // lines keeps what it has.
      if (!lines->Locate("SNo", fw::Variant(headers->FieldByName("ID")->AsInteger()), {})) continue;
      headers->Edit();
      SetInt(*headers->FieldByName("GID"), IntOrNone(*lines->FieldByName("FlgT")));
      headers->Post();
    }
  });
  FHeaders->Refresh();
}

// The choices go back to the same slots Activate reads, 1 for the department filter and 2 for the
// amounts.
void TJournalPatterns::Close() {
  TFormSettings settings(FProgram, PATTERN_SETTINGS_ID);
  settings.SetP(1, FPerBumon ? 1 : 0);
  settings.SetP(2, FAmountsZero ? 1 : 0);
  settings.Save();
  FHeaders->Close();
}

}  // namespace app
