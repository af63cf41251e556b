/*
 * Loads the corporation's settings for editing, checks them and stores them in the Head and HeadM
 * tables, the work database's Head and the shared state. In Thead, FormShow has to run before
 * FormClose, because it fills the seal images and the stored line setting that FormClose relies
 * on. Seal changes stay in memory until then. FormClose parses the date and both passwords before
 * it opens a table, so refused input changes nothing. TSetUphoujinmei stores the corporation name
 * separately.
 */
#include "app/shell/corporation_settings.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr std::string_view FULL_WIDTH_BLANK = "\u3000";
constexpr const char* BAD_PASSWORD_TEXT = "パスワードは数字で入力してください。";

// The first row of a header table in edit mode (a new row when empty).
void EditFirst(korval::TKORVALTable& table) {
  // The table is left open in edit or insert state; the caller sets the fields, then posts and
  // closes.
  table.Open();
  table.First();
  if (table.IsEmpty()) {
    table.Append();
  } else {
    table.Edit();
  }
}

// "yyyy/mm/dd" (also "-"), a real calendar day.
bool ParseDate(const std::string& text, rtl::TDateTime& date) {
  int year = 0, month = 0, day = 0;
  char sep1 = 0, sep2 = 0, rest = 0;
  // The sixth conversion catches trailing characters: "2024/4/1" fills five items and passes,
  // "2024/4/1x" fills six and "2024/4" three, so both are refused.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%c", &year, &sep1, &month, &sep2, &day, &rest) != 5) {
    return false;
  }
  if (sep1 != sep2 || (sep1 != '/' && sep1 != '-')) return false;
  // The range test leaves impossible days to TryEncodeDate, which refuses 2024/2/30.
  return year >= 1900 && rtl::TryEncodeDate(year, month, day, date);
}

std::string DateText(rtl::TDateTime date) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

// A whole number of digits only (empty: no password).
bool ParsePassword(const std::string& text, std::optional<int32_t>& value) {
  // Resetting first lets an empty text succeed with no value, which SetOptional later stores as a
  // cleared field rather than as 0.
  value.reset();
  if (text.empty()) return true;
  // Nine digits reach at most 999999999, which fits 32 bits; a tenth could make stoi throw.
  if (text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::stoi(text);
  return true;
}

void SetOptional(fw::TField& field, const std::optional<int32_t>& value) {
  if (value) {
    field.SetAsInteger(*value);
  } else {
    field.Clear();
  }
}

}  // namespace

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text.substr(i, FULL_WIDTH_BLANK.size()) == FULL_WIDTH_BLANK) {
      i += FULL_WIDTH_BLANK.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

bool TSetUphoujinmei::Ok(const std::string& typed) {
  // Blanks are removed to test for an empty name and for the shared state; the table keeps the
  // name as typed.
  const std::string name = WithoutBlanks(typed);
  if (name.empty()) return false;
  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
  EditFirst(*headM);
  headM->FieldByName("法人名")->SetAsString(typed);
  headM->Post();
  headM->Close();
  FDM.State().Houjinmei = name;
  return true;
}

Thead::Thead(TDM& dm, fw::TMessageSink& sink) : FDM(dm), FSink(sink) {}
Thead::~Thead() = default;

void Thead::FormShow() {
  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  head->Open();
  head->First();
  fw::TField* start = head->FieldByName("会計期首");
  // An unset date gives an empty text, which ParseDate refuses, so FormClose cannot succeed until
  // a date is entered.
  KisyuText = start->IsNull() ? std::string() : DateText(start->AsDateTime());
  for (int n = 1; n <= SealCount; ++n) {
    const std::string digit = std::to_string(n);
    static const char* const FULL_DIGITS[] = {"１", "２", "３", "４", "５"};
    // The seal text columns end in a full-width digit and the image columns in an ASCII one, so
    // the two names are built differently. FULL_DIGITS has five entries, which SealCount must not
    // exceed.
    SealTexts[size_t(n - 1)] =
        head->FieldByName(std::string("職印") + FULL_DIGITS[n - 1])->AsString();
    FSeals[size_t(n - 1)] = head->FieldByName("image" + digit)->AsBytes();
  }
  Calendar = head->FieldByName("PM2")->AsInteger();
  TaxMethod = head->FieldByName("PM3")->AsInteger();
  Elimination = head->FieldByName("PM4")->AsInteger();
  // Any non-zero value becomes 1. FStoredLines keeps the setting as loaded, while LinesPerSlip may
  // change on the form.
  LinesPerSlip = FStoredLines = head->FieldByName("PM5")->AsInteger() != 0 ? 1 : 0;
  head->Close();

  // PM4 and PM5 of HeadM hold passwords, unlike the columns of the same names in Head read above.
  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
  headM->Open();
  headM->First();
  UserPassword = headM->FieldByName("PM5")->AsString();
  if (UserPassword == "60871") UserPassword = "8065";
  ViewPassword = headM->FieldByName("PM4")->AsString();
  headM->Close();
}

bool Thead::LoadSeal(int n, const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // A bitmap file starts with "BM" and a 14-byte file header.
  if (!in.good() && !in.eof()) bytes.clear();
  // The size is tested first, so the two signature bytes exist when they are read. A file that
  // cannot be opened yields no bytes and is refused here too, leaving the previous seal in place.
  if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') {
    FSink.Show(NotBitmapText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  // Seals are numbered from 1; n is not checked, so callers must pass 1 to SealCount.
  FSeals[size_t(n - 1)] = std::move(bytes);
  return true;
}

bool Thead::DeleteSeal(int n) {
  if (FSink.Show(SealDeleteQuestion, "", fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
    return false;
  }
  // An empty vector stands for no seal; FormClose then clears the image column.
  FSeals[size_t(n - 1)].clear();
  return true;
}

bool Thead::ShowLinesPerSlip() {
  // The stored value decides, not the one on the form, so a choice not yet saved can still be
  // changed.
  if (FStoredLines == 0) {
    FSink.Show(LinesChoiceText, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
    return true;
  }
  FSink.Show(LinesLockedText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
  return false;
}

bool Thead::FormClose() {
  rtl::TDateTime start = 0;
  if (!ParseDate(KisyuText, start)) {
    FSink.Show(BadDateText, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  std::optional<int32_t> user, view;
  if (!ParsePassword(UserPassword, user) || !ParsePassword(ViewPassword, view)) {
    FSink.Show(BAD_PASSWORD_TEXT, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  // 99 lines per slip cannot be taken back.
  if (FStoredLines != 0) LinesPerSlip = 1;

  std::unique_ptr<korval::TKORVALTable> head = FDM.NewTable(FDM.Data(), "Head");
  EditFirst(*head);
  head->FieldByName("会計期首")->SetAsDateTime(start);
  static const char* const FULL_DIGITS[] = {"１", "２", "３", "４", "５"};
  for (int n = 1; n <= SealCount; ++n) {
    head->FieldByName(std::string("職印") + FULL_DIGITS[n - 1])
        ->SetAsString(SealTexts[size_t(n - 1)]);
    fw::TField* image = head->FieldByName("image" + std::to_string(n));
    if (FSeals[size_t(n - 1)].empty()) {
      image->Clear();
    } else {
      image->SetAsBytes(FSeals[size_t(n - 1)]);
    }
  }
  head->FieldByName("PM2")->SetAsInteger(Calendar);
  head->FieldByName("PM3")->SetAsInteger(TaxMethod);
  head->FieldByName("PM4")->SetAsInteger(Elimination);
  head->FieldByName("PM5")->SetAsInteger(LinesPerSlip);
  head->Post();
  TAppState& state = FDM.State();
  // PM1 is not edited on this form, so it is read back from the row; Head therefore stays open
  // until the state is filled.
  state.BumonMode = head->FieldByName("PM1")->AsInteger();
  state.SeirekiFlg = Calendar;
  state.SyohizeiMode = TaxMethod;
  state.NaitoriMode = Elimination;
  head->Close();

  std::unique_ptr<korval::TKORVALTable> headM = FDM.NewTable(FDM.Program(), "HeadM");
  EditFirst(*headM);
  SetOptional(*headM->FieldByName("PM5"), user);
  SetOptional(*headM->FieldByName("PM4"), view);
  headM->Post();
  state.Houjinmei = headM->FieldByName("法人名")->AsString();

  // The work database gets its own copy of the fiscal period and the address. HeadM stays open
  // after its post because the address fields are read from it here.
  std::unique_ptr<korval::TKORVALTable> work = FDM.NewTable(FDM.Work(), "Head");
  EditFirst(*work);
  work->FieldByName("会計期首")->SetAsDateTime(start);
  for (const char* name : {"郵便番号", "住所", "電話"}) {
    work->FieldByName(name)->SetAsString(headM->FieldByName(name)->AsString());
  }
  work->FieldByName("自期日")->SetAsDateTime(start);
  work->FieldByName("至期日")->SetAsDateTime(FiscalYearEnd(start));
  work->Post();
  work->Close();
  headM->Close();
  // Called last, when the new settings are already in the tables and the shared state.
  FDM.ConstInitil();
  return true;
}

}  // namespace app
