/*
 * Holds the database session, the shared state and the copying between the books' tables and the
 * work tables that screens and reports use. DataPath points the databases at the chosen folders,
 * the ConstInitil methods derive texts and tax rates, and BumonChk selects the department whose
 * number the copy methods then filter by. The account copies run from the department tables to the
 * work tables and back, while the journal methods also split common lines by ratio. So the folders
 * and the department must be set before anything is copied.
 */
#include "app/shell/data_module.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "app/shell/apportionment.h"
#include "app/shell/date_display.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_kinds.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Tables, databases and the session find each other by name, so all of them must use this one.
// FPrior's database has the same text as its own, separate name.
constexpr const char* SESSION_NAME = "BBB";
// The first department column of "anbunwari" ("code", "科目名", "FlgA",
// "FlgB", "FlgC", "合計" come first).
constexpr int FIRST_RATIO_FIELD = 6;

// Null stays null rather than becoming zero or an empty text. Blobs, images and memos go over as
// raw bytes, the other types through Assign.
void CopyTyped(const fw::TField& source, fw::TField& target) {
  if (source.IsNull()) {
    target.Clear();
  } else if (source.DataType() == fw::TFieldType::ftBlob ||
             source.DataType() == fw::TFieldType::ftGraphic ||
             source.DataType() == fw::TFieldType::ftMemo) {
    target.SetAsBytes(source.AsBytes());
  } else {
    target.Assign(source);
  }
}

// Zero is not blank: a number counts as blank only when null, so RefreshWorkHead leaves a 0 in the
// work header alone.
bool IsBlank(const fw::TField& field) {
  if (field.IsNull()) return true;
  if (field.DataType() == fw::TFieldType::ftString ||
      field.DataType() == fw::TFieldType::ftFixedChar) {
    return field.AsString().empty();
  }
  return false;
}

// Full-width blanks become half-width ones; blanks at both ends go.
std::string TrimDepartmentName(std::string name) {
  // The three UTF-8 bytes of the full-width blank. E3 is a lead byte, so a match cannot begin in
  // the middle of another character.
  const std::string wide = "\xE3\x80\x80";  // U+3000
  for (size_t at = name.find(wide); at != std::string::npos; at = name.find(wide, at + 1)) {
    name.replace(at, wide.size(), " ");
  }
  // Blanks inside the name stay, now half-width; a name of blanks only becomes empty.
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The "anbunwari" rows by account code.
std::map<std::string, TRatioRow> ReadRatios(korval::TKORVALTable& table) {
  std::map<std::string, TRatioRow> rows;
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    TRatioRow row;
    row.Total = table.FieldByName("合計")->AsInteger();
    // The ratio for department 1 lands at index 0, so the column order has to follow the
    // department numbers; FillWorkJournal relies on this when it picks a share.
    for (int i = FIRST_RATIO_FIELD; i < table.FieldCount(); ++i) {
      row.Ratios.push_back(table.Fields(i)->AsInteger());
    }
    // If a code occurs twice, the later row replaces the earlier one.
    rows[table.FieldByName("code")->AsString()] = std::move(row);
  }
  table.Close();
  return rows;
}

}  // namespace

namespace {

// $variable when it is set to an absolute path, else $HOME + fallback.
std::string UserFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative value is ignored, as the base-directory convention asks for absolute paths.
  if (value != nullptr && value[0] == '/') {
    std::string folder = value;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  // Without HOME the result starts at "/", for example "/.local/share/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + fallback;
}

}  // namespace

std::string DefaultProgPathName() {
  return UserFolder("XDG_DATA_HOME", ".local/share/") + "mitsubachi/";
}

std::string DefaultPrivateDir() {
  return UserFolder("XDG_CACHE_HOME", ".cache/") + "mitsubachi/tmp/";
}

// 2017/04/01 moves to 2018/04/01 and loses a day, giving 2018/03/31. The year after a leap year is
// never one itself, so a start on 29 February always lands on 28 February.
rtl::TDateTime FiscalYearEnd(rtl::TDateTime start) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(start, year, month, day);
  // IncMonth keeps 29 February on 28 February of a common year: that day
  // already ends the year.
  const rtl::TDateTime later = rtl::IncMonth(start, 12);
  return month == 2 && day == 29 ? later : later - 1;
}

TDM::TDM(std::string progPathName, std::string privateDir, fw::TMessageSink& sink)
    : FSink(sink), FOwner(std::make_unique<fw::TComponent>()) {
  FState.ZeiKaiseiDate = rtl::EncodeDate(2014, 4, 1);
  FState.ProgPathName = std::move(progPathName);
  // The session and the databases below belong to FOwner; the raw pointers are good only as long
  // as it lives.
  FSession = fw::TComponent::Create<korval::TKORVALSession>(*FOwner);
  FSession->SetSessionName(SESSION_NAME);
  FSession->SetSessionType(korval::TSessionType::stLocal);
  // The private folder is a convenience of the engine: when it cannot be
  // made, the session's default stands.
  std::error_code ignored;
  std::filesystem::create_directories(privateDir, ignored);
  if (!ignored) FSession->SetPrivateDir(privateDir);
  auto database = [&](const char* name) {
    auto* db = fw::TComponent::Create<korval::TKORVALDatabase>(*FOwner);
    db->SetSessionName(SESSION_NAME);
    db->SetDatabaseName(name);
    return db;
  };
  FData = database("AAA");
  FWork = database("WWW");
  FProgram = database("HM");
  FPrior = database("BBB");
  // The program folder is fixed from here on, while the data and work databases get their
  // directories in DataPath, which may run again for other books.
  FProgram->SetDirectory(FState.ProgPathName);
  // Both tables stay closed here, as their folders are not known yet; BumonChk and reki open them
  // on first use.
  FBumonTB = NewTable(*FData, "BUMON");
  FDispHead = NewTable(*FWork, "Head");
  FState.FlgH999Out = true;
  FState.KamokuCodeLen = 5;
  FState.KamokuOrderFwd = false;
  FState.ShinnendoMode = 0;
}

TDM::~TDM() {
  // Datasets before the databases they are registered with.
  FDispHead.reset();
  FBumonTB.reset();
}

std::unique_ptr<korval::TKORVALTable> TDM::NewTable(const korval::TKORVALDatabase& database,
                                                    const std::string& tableName) const {
  auto table = std::make_unique<korval::TKORVALTable>();
  table->SetSessionName(SESSION_NAME);
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(tableName);
  return table;
}

// Points the data and work databases at the folders now in FState, which must be filled first.
// Each is closed before its directory changes, and two modes are reset so they do not carry over
// to other books.
void TDM::DataPath() {
  FData->Close();
  FData->SetDirectory(FState.DataPathName);
  FWork->Close();
  FWork->SetDirectory(FState.WorkPathName);
  FState.SeiriMode = 0;
  FState.MikessaiMode = 0;
}

void TDM::ConstInitil() {
  {
    // The inner block closes and releases the header before the texts are built.
    std::unique_ptr<korval::TKORVALTable> head = NewTable(*FData, "Head");
    head->Open();
    FState.SyohizeiMode = head->FieldByName("PM3")->AsInteger();
    FState.NaitoriMode = head->FieldByName("PM4")->AsInteger();
    // Any value but 0 means 99 lines per slip.
    FState.DenpyoMaxLines = head->FieldByName("PM5")->AsInteger() != 0 ? 99 : 20;
  }
  auto& kubun = FState.SyohizeiKubun;
  // Cleared first because the two lists differ in length: after a switch of the tax method,
  // entries 11 and 12 of the standard list would otherwise remain.
  kubun.fill({});
  if (FState.SyohizeiMode != 0) {
    const char* simplified[7] = {"非課税",    "仕入率90%", "仕入率80%", "仕入率70%",
                                 "仕入率60%", "仕入率50%", "仕入率40%"};
    for (size_t i = 0; i < 7; ++i) kubun[i] = simplified[i];
  } else {
    const char* standard[6] = {"非課税", "課　税", "個別対応", "使途特定", "使途不特定", "その他"};
    for (size_t i = 0; i < 6; ++i) kubun[i] = standard[i];
    // These two sit apart from the first six, and entries 6 to 10 stay empty, so code that lists
    // the array must expect gaps.
    kubun[11] = "課　税5%";
    kubun[12] = "個対応5%";
  }
  FState.TitleBS = "貸借対照表";
  FState.TitlePL = "活動計算書";
  FState.TitleCF = "収支計算書";
  FState.TitleBSUtiwake = "貸借対照表内訳表";
  FState.TitlePLUtiwake = "活動計算書内訳表";
  FState.TitleYosanUtiwake = FState.TitleYosanUtiwake2 = "予算内訳表";
  FState.TitleYosan = FState.TitleYosan2 = "予算書";
  FState.TitleCFYosan = "収支予算書";
}

// Sets the consumption tax rates for a date, testing the newest period first; each starting day
// belongs to its new rate. ChihouZeiWari is the local tax as a fraction of the national tax, not
// of the price: 0.078 × (1 + 22/78) = 0.10, 0.063 × (1 + 17/63) = 0.08 and 0.04 × 1.25 = 0.05.
void TDM::ConstInitil2(rtl::TDateTime ddate) {
  if (ddate >= rtl::EncodeDate(2019, 10, 1)) {
    FState.ZeiKomiRitu = 1.10;
    FState.ZeiRitu = 0.10;
    FState.KokuZeiRitu = 0.078;
    FState.ChihouZeiWari = 22.0 / 78.0;
  } else if (ddate >= FState.ZeiKaiseiDate) {
    FState.ZeiKomiRitu = 1.08;
    FState.ZeiRitu = 0.08;
    FState.KokuZeiRitu = 0.063;
    FState.ChihouZeiWari = 17.0 / 63.0;
  } else {
    FState.ZeiKomiRitu = 1.05;
    FState.ZeiRitu = 0.05;
    FState.KokuZeiRitu = 0.04;
    FState.ChihouZeiWari = 0.25;
  }
  // Comes last because it takes over the factor chosen above; only entries 3 and 5 carry it.
  FState.ZeiRituTbl = {0, 0, 0, FState.ZeiKomiRitu, 0, FState.ZeiKomiRitu};
}

// Changes how the shared header's dates are displayed, not the dates themselves. The formats
// depend on SeirekiFlg and the period, so they have to be set again after either changes;
// RefreshWorkHead does not do it.
void TDM::reki(int32_t p) {
  if (!FDispHead->Active()) FDispHead->Open();
  const THeadDateFormats formats =
      HeadDateFormats(FState.SeirekiFlg, FDispHead->FieldByName("自期日")->AsDateTime(),
                      FDispHead->FieldByName("至期日")->AsDateTime(), p);
  const std::pair<const char*, const std::string*> fields[3] = {{"会計期首", &formats.Kaikeikisyu},
                                                                {"自期日", &formats.Jikijitu},
                                                                {"至期日", &formats.Itarikijitu}};
  for (const auto& [name, format] : fields) {
    // A column that is not a date-time field is passed over.
    if (auto* field = dynamic_cast<fw::TDateTimeField*>(FDispHead->FieldByName(name))) {
      field->SetDisplayFormat(*format);
    }
  }
}

std::string TDM::dspDate(rtl::TDateTime adate, int32_t kubun) const {
  return DisplayDate(adate, FState.SeirekiFlg, kubun);
}

// Brings the single row of the work header up to date from the books. Values already in the work
// row are kept and only blanks are filled, apart from the seals, the two names from FState and the
// fiscal start, which are written each time. Afterwards the department, calendar and fiscal-start
// values in FState come from the books as well.
void TDM::RefreshWorkHead() {
  std::unique_ptr<korval::TKORVALTable> books = NewTable(*FData, "Head");
  std::unique_ptr<korval::TKORVALTable> work = NewTable(*FWork, "Head");
  books->Open();
  work->Open();
  if (work->IsEmpty()) {
    work->Append();
  } else {
    work->Edit();
  }
  if (!books->IsEmpty()) {
    // Columns are paired by position, not by name, so both headers must keep the same column
    // order; extra columns at the end of the longer one are ignored.
    const int count = std::min(books->FieldCount(), work->FieldCount());
    for (int i = 0; i < count; ++i) {
      fw::TField& target = *work->Fields(i);
      const std::string& name = target.FieldName();
      // The seals and their images always come from the books.
      const bool seal = name.rfind("職印", 0) == 0 || name.rfind("image", 0) == 0;
      if (seal || IsBlank(target)) CopyTyped(*books->Fields(i), target);
    }
  }
  // Written after the merge, which would otherwise have kept the previous department's name.
  work->FieldByName("法人名")->SetAsString(FState.Houjinmei);
  work->FieldByName("施設名")->SetAsString(FState.BumonName);
  CopyTyped(*books->FieldByName("会計期首"), *work->FieldByName("会計期首"));
  work->Post();
  FState.BumonMode = books->FieldByName("PM1")->AsInteger();
  FState.SeirekiFlg = books->FieldByName("PM2")->AsInteger();
  FState.KisyuDate = books->FieldByName("会計期首")->AsDateTime();
}

// Takes over the department on the current row of FBumonTB, so the caller positions that table
// first. The two refusals leave the earlier selection in place; with `bchk` set, only a department
// whose "F1" is 1 is accepted.
bool TDM::BumonChk(bool bchk) {
  korval::TKORVALTable& bumon = *FBumonTB;
  if (!bumon.Active()) bumon.Open();
  FState.BumonCount = bumon.RecordCount();
  // Only the apportionment pseudo-department (or nothing at all).
  if (FState.BumonCount <= 1) {
    FSink.Show("初期設定メニューの部門登録を行ってください。", "", fw::TMsgKind::Information,
               {fw::TMsgButton::Ok});
    return false;
  }
  const int32_t f1 = bumon.FieldByName("F1")->AsInteger();
  if (bchk && f1 != 1) {
    FSink.Show("ここは入力部門ではないので、選択できません。", "", fw::TMsgKind::Information,
               {fw::TMsgButton::Ok});
    return false;
  }
  // 1 marks a department that takes entries, 0 one that totals others; the journal methods branch
  // on this.
  FState.BumonKind = f1 == 1 ? 1 : 0;
  FState.BumonLevel = bumon.FieldByName("F4")->AsInteger();
  FState.BumonNo = bumon.FieldByName("code")->AsInteger();
  FState.BumonCode = std::to_string(FState.BumonNo);
  FState.BumonName = TrimDepartmentName(bumon.FieldByName("Bumonmei")->AsString());
  FState.SelBumonNo = FState.BumonNo;
  // Overrides what was just read from the row. It has to precede RefreshWorkHead, which writes the
  // name into the work header, and 999 counts as above 0 in MakeWorkJournal.
  if (JA == 1) {
    FState.BumonName = "自動按分";
    FState.BumonKind = 999;
  }
  RefreshWorkHead();
  // Only a totalling department gets this choice, and its answer becomes the result. A false from
  // here comes after FState and the work header have already changed.
  if (FState.BumonKind == 0 && heigouShow != 1 && HeigouChooser != nullptr) {
    return HeigouChooser->Choose();
  }
  return true;
}

std::unique_ptr<korval::TKORVALTable> TDM::DepartmentRows(const std::string& source) const {
  std::unique_ptr<korval::TKORVALTable> table = NewTable(*FData, source);
  table->Open();
  // "B_ID" leads the primary key of every per-department table.
  const fw::Variant department(int16_t(FState.BumonNo));
  // The same value at both ends and only the leading key field: all rows of the one department
  // remain, whatever their further key fields hold.
  table->SetRange({department}, {department});
  return table;
}

void TDM::WkamokuCopy() {
  // The period figures are the calculators' to fill.
  static const char* const PERIOD[] = {"前残高", "借方", "貸方", "残高", "残高合計", "差異", "比"};
  const std::pair<const char*, const char*> copies[3] = {
      {"Mkamoku", "kamoku"}, {"Mkamoku2", "kamoku2"}, {"Mhojokamoku", "hojokamoku"}};
  for (const auto& [from, to] : copies) {
    // The old rows go first, so the work table ends up with the selected department only.
    FWork->Execute("DELETE FROM \"" + std::string(to) + "\"");
    std::unique_ptr<korval::TKORVALTable> source = DepartmentRows(from);
    std::unique_ptr<korval::TKORVALTable> target = NewTable(*FWork, to);
    target->Open();
    // The exclusion below applies to the two account tables; the sub-accounts are copied with
    // their figures.
    const bool accounts = std::string(to) != "hojokamoku";
    // The source has "B_ID" in front and the target has not, so target column i takes source
    // column i + 1, and one source column is left out of the count.
    const int count = std::min(source->FieldCount() - 1, target->FieldCount());
    for (source->First(); !source->Eof(); source->Next()) {
      target->Append();
      for (int i = 0; i < count; ++i) {
        fw::TField& field = *target->Fields(i);
        const bool period =
            accounts && std::any_of(std::begin(PERIOD), std::end(PERIOD),
                                    [&](const char* name) { return field.FieldName() == name; });
        if (!period) CopyTyped(*source->Fields(i + 1), field);
      }
      target->Post();
    }
  }
}

// Renews only the sub-account names in the work table and leaves its figures alone. Rows are
// matched by account and sub-account code and are never added, so WkamokuCopy or the like must
// have filled the table before.
void TDM::WkhojoCopy() {
  std::unique_ptr<korval::TKORVALTable> source = DepartmentRows("Mhojokamoku");
  std::unique_ptr<korval::TKORVALTable> target = NewTable(*FWork, "hojokamoku");
  target->Open();
  for (source->First(); !source->Eof(); source->Next()) {
    if (!target->FindKey(
            {source->FieldByName("kamoku_CD")->Value(), source->FieldByName("hojo_CD")->Value()})) {
      continue;
    }
    target->Edit();
    CopyTyped(*source->FieldByName("補助科目名"), *target->FieldByName("補助科目名"));
    target->Post();
  }
}

// The way back from the work tables to the selected department. It updates rows that exist there
// already: a work row without a partner is skipped, and a department row without one is not
// deleted. Unlike WkamokuCopy, it takes the period figures along.
void TDM::CopyWdataToMdata() {
  // Work table, department table, the key fields after "B_ID".
  struct TCopy {
    const char* From;
    const char* To;
    std::vector<const char*> Key;
  };
  const TCopy copies[3] = {{"kamoku", "Mkamoku", {"code"}},
                           {"kamoku2", "Mkamoku2", {"SNo"}},
                           {"hojokamoku", "Mhojokamoku", {"kamoku_CD", "hojo_CD"}}};
  for (const TCopy& copy : copies) {
    std::unique_ptr<korval::TKORVALTable> source = NewTable(*FWork, copy.From);
    std::unique_ptr<korval::TKORVALTable> target = NewTable(*FData, copy.To);
    source->Open();
    target->Open();
    const int count = std::min(source->FieldCount(), target->FieldCount() - 1);
    for (source->First(); !source->Eof(); source->Next()) {
      // The department number comes first, as in the table's key; without it the search could not
      // single out this department's row.
      std::vector<fw::Variant> key{fw::Variant(int16_t(FState.BumonNo))};
      for (const char* field : copy.Key) key.push_back(source->FieldByName(field)->Value());
      if (!target->FindKey(key)) continue;
      target->Edit();
      // The reverse shift of WkamokuCopy: work column 0 goes to column 1, so "B_ID" is not
      // touched.
      for (int i = 0; i < count; ++i) CopyTyped(*source->Fields(i), *target->Fields(i + 1));
      target->Post();
    }
  }
}

void TDM::WtukibetuCopy() {
  // The report reads its first fourteen columns by position: the code (or
  // the line number), the name and the attributes "FlgA" … "FlgL", which
  // follow "B_ID" in the same order in the department's tables.
  constexpr int BASE_FIELDS = 14;
  const std::pair<const char*, const char*> copies[2] = {{"Mkamoku", "Mtukibetu"},
                                                         {"Mkamoku2", "Mtukibetu2"}};
  for (const auto& [from, to] : copies) {
    FWork->Execute("DELETE FROM \"" + std::string(to) + "\"");
    std::unique_ptr<korval::TKORVALTable> source = DepartmentRows(from);
    std::unique_ptr<korval::TKORVALTable> target = NewTable(*FWork, to);
    target->Open();
    const bool lines = std::string(to) == "Mtukibetu2";
    for (source->First(); !source->Eof(); source->Next()) {
      target->Append();
      for (int i = 0; i < BASE_FIELDS; ++i) CopyTyped(*source->Fields(i + 1), *target->Fields(i));
      // In this table the first column is the line number, so the account code lies outside the
      // columns copied by position and is fetched by name.
      if (lines) CopyTyped(*source->FieldByName("code"), *target->FieldByName("Code"));
      target->Post();
    }
  }
}

// Rebuilds or extends the work journal `target` from the "denpyou1" of the given database. The
// ratios are read into memory first, so the journal loop needs no lookup in "anbunwari" for each
// line.
void TDM::MakeWorkJournal(korval::TKORVALDatabase& sourceDatabase, const std::string& target) {
  std::map<std::string, TRatioRow> ratios;
  {
    std::unique_ptr<korval::TKORVALTable> anbunwari = NewTable(*FData, "anbunwari");
    ratios = ReadRatios(*anbunwari);
  }
  std::unique_ptr<korval::TKORVALTable> source = NewTable(sourceDatabase, "denpyou1");
  // Walks the lines slip by slip and, within a slip, in line order.
  source->SetIndexFieldNames("SNo;Sub_No");
  std::unique_ptr<korval::TKORVALTable> work = NewTable(*FWork, target);
  source->Open();
  // The rows go in as one transaction on the work journal: written once at
  // the commit instead of each row flushed as a whole write of its own, and
  // a failure leaves no half-built journal. A caller's own transaction on
  // the work folder is joined instead.
  FWork->Open();
  const bool ownTransaction = !FWork->InTransaction();
  if (ownTransaction) FWork->StartTransaction({target});
  try {
    // A totalling department outside ShinnendoMode 1 keeps the rows already there, so calls for
    // several departments add up in one journal. The deletion is part of the transaction, so a
    // failure brings the old rows back.
    if (FState.BumonKind > 0 || FState.ShinnendoMode == 1) {
      FWork->Execute("DELETE FROM \"" + target + "\"");
    }
    work->Open();
    FillWorkJournal(*source, *work, ratios);
    work->Close();
    if (ownTransaction) FWork->Commit();
  } catch (...) {
    // Only a transaction begun here is rolled back. One that was joined is left to its owner, who
    // learns of the failure from the rethrown exception.
    if (ownTransaction) FWork->Rollback();
    throw;
  }
}

// Handles each source line as the department's own ("FlgT" equals its number) or as common to all
// ("FlgT" 0). Own lines are copied whole; common lines are reduced to the department's share when
// a ratio row applies. Number 0 stands for no single department: every line is taken and nothing
// is split.
void TDM::FillWorkJournal(korval::TKORVALTable& source, korval::TKORVALTable& work,
                          const std::map<std::string, TRatioRow>& ratios) {
  const int32_t bumonNo = FState.BumonNo;
  auto findRatios = [&](const std::string& code) -> const TRatioRow* {
    const auto it = ratios.find(code);
    return it == ratios.end() ? nullptr : &it->second;
  };
  auto shareOf = [&](rtl::TCurrency amount, const TRatioRow& row) {
    // The whole amount is divided over all departments and one share is picked, so the split does
    // not depend on which department is asking. Department 2 takes shares[1]; a number beyond the
    // ratios gets zero.
    const std::vector<rtl::TCurrency> shares = Apportion(amount, row.Ratios);
    return bumonNo >= 1 && size_t(bumonNo) <= shares.size() ? shares[size_t(bumonNo - 1)]
                                                            : rtl::TCurrency();
  };
  const int fields = std::min(source.FieldCount(), work.FieldCount());
  auto copyLine = [&] {
    for (int i = 0; i < fields; ++i) CopyTyped(*source.Fields(i), *work.Fields(i));
  };
  for (source.First(); !source.Eof(); source.Next()) {
    const int32_t flgT = source.FieldByName("FlgT")->AsInteger();
    if (bumonNo != 0 && flgT != 0 && flgT != bumonNo) continue;
    rtl::TCurrency left = source.FieldByName("Lkingaku")->AsCurrency();
    rtl::TCurrency right = source.FieldByName("Rkingaku")->AsCurrency();
    const TRatioRow* row = nullptr;
    if (bumonNo != 0 && flgT == 0) {
      // Either side's account may have ratios. When no row is chosen, the common line keeps its
      // full amounts.
      row = ChooseRatios(findRatios(source.FieldByName("Lcode")->AsString()),
                         findRatios(source.FieldByName("Rcode")->AsString()));
    }
    if (row != nullptr) {
      left = shareOf(left, *row);
      right = shareOf(right, *row);
    }
    const bool moves = left != rtl::TCurrency() || right != rtl::TCurrency();
    // The department's own line is kept even with zero amounts, but a common line of which it gets
    // nothing is left out.
    if (flgT != 0 || moves) {
      work.Append();
      copyLine();
      if (row != nullptr) {
        // Set after copyLine, which has just written the undivided amounts.
        work.FieldByName("Lkingaku")->SetAsCurrency(left);
        work.FieldByName("Rkingaku")->SetAsCurrency(right);
        work.FieldByName("FlgW")->SetAsInteger(0);
      }
      // Marks the row with the selected department, so a share of a common line no longer carries
      // 0.
      work.FieldByName("FlgT")->SetAsInteger(bumonNo);
      work.Post();
    }
    // A totalling department also gathers the departments' shares of each
    // common line in one combined row ("FlgT" 0).
    if (moves && FState.BumonKind == 0 && flgT == 0) {
      const std::vector<fw::Variant> key = {fw::Variant(source.FieldByName("SNo")->AsInteger()),
                                            fw::Variant(source.FieldByName("Sub_No")->AsInteger()),
                                            fw::Variant(int32_t(0))};
      // The first department creates the combined row and later ones add to it: shares of 300 and
      // then 500 leave 800.
      if (work.FindKey(key)) {
        work.Edit();
        left += work.FieldByName("Lkingaku")->AsCurrency();
        right += work.FieldByName("Rkingaku")->AsCurrency();
      } else {
        work.Append();
        copyLine();
        work.FieldByName("FlgT")->SetAsInteger(0);
      }
      work.FieldByName("Lkingaku")->SetAsCurrency(left);
      work.FieldByName("Rkingaku")->SetAsCurrency(right);
      work.Post();
    }
  }
}

void TDM::WdenpyoMake() { MakeWorkJournal(*FData, "denpyou1"); }

// Uses the same filter and split on the journal of FPrior's folder, into a work table of its own,
// so both journals can exist side by side.
void TDM::WdenpyoBMake() { MakeWorkJournal(*FPrior, "denpyou1B"); }

// Raises apportionment ratios from hundredths to thousandths, once. The first row with "FlgA" 0
// and a total of 100 or 1000 decides for the whole table: 1000 means it is already done, so a
// repeated call changes nothing.
void TDM::anbunrituhenkou() {
  std::unique_ptr<korval::TKORVALTable> table = NewTable(*FData, "anbunwari");
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) {
    if (table->FieldByName("FlgA")->AsInteger() != 0) continue;
    const int32_t total = table->FieldByName("合計")->AsInteger();
    if (total == 1000) return;
    // Another total, such as 0 for an account without ratios, says nothing about the scale, so the
    // next row is tried.
    if (total != 100) continue;
    FSink.Show(
        "按分割を100分率から1000分率に変更しましたので、現在の按分率に10をかける処理を行います。",
        "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    // Starts again from the top on the same table, because rows skipped before the deciding one
    // need the change too.
    for (table->First(); !table->Eof(); table->Next()) {
      if (table->FieldByName("FlgA")->AsInteger() != 0) continue;
      table->Edit();
      // Begins one column before the ratios to include "合計": 100 becomes 1000 along with, say, 35
      // becoming 350. Empty ratios stay null.
      for (int i = FIRST_RATIO_FIELD - 1; i < table->FieldCount(); ++i) {
        fw::TField& field = *table->Fields(i);
        if (!field.IsNull()) field.SetAsInteger(field.AsInteger() * 10);
      }
      table->Post();
    }
    // The inner loop has moved the shared cursor to the end, and the whole table is converted, so
    // the outer loop must not go on.
    return;
  }
}

}  // namespace app
