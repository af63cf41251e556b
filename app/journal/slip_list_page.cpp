/*
 * Runs one SELECT over the journal lines again and again with other conditions and another order,
 * through a single query object that the grid stays bound to. OpenAll and OpenDay both go through
 * Run; OpenAll also notes the current line beforehand and looks for it afterwards.
 */
#include "app/journal/slip_list_page.h"

#include "app/journal/journal_query.h"
#include "app/shell/data_module.h"
#include "platform/dataset/field.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// The left joins keep a line whose account or sub-account is unknown, with a null name; inner
// joins would drop it from the list.
constexpr const char* LIST_SQL =
    "Select SNo,Sub_No, hizuke, Lcode, Rcode, Lkingaku,Rkingaku, tekiyou1, tekiyou2,  LK.科目名 "
    "Lkamokumei, RK.科目名 Rkamokumei, FlgT, LHcode,RHcode,LHK.補助科目名 LHkamokumei "
    ",RHK.補助科目名 RHkamokumei, LflgS,RflgS From denpyou1 Left Join kamoku LK On Lcode=LK.code "
    "Left Join kamoku RK On Rcode=RK.code Left Join hojokamoku LHK On Lcode=LHK.kamoku_CD and "
    "LHcode=LHK.hojo_CD Left Join hojokamoku RHK On Rcode=RHK.kamoku_CD and RHcode=RHK.hojo_CD";

}  // namespace

TSlipListPage::TSlipListPage(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FQuery(NewQuery(dm, dm.Data(), LIST_SQL)) {}

TSlipListPage::~TSlipListPage() = default;

void TSlipListPage::Run(const std::string& where, const std::string& order, int32_t bumonCode,
                        rtl::TDateTime day) {
  std::string sql = LIST_SQL;
  std::string conditions = where;
  // Each parameter is set below under the same test that put it into the SQL, so a non-empty
  // `where` must contain :D. Department 2 with a day gives "FlgT = :T and Hizuke = :D".
  if (bumonCode >= 0) conditions = "FlgT = :T" + (where.empty() ? "" : " and " + where);
  if (!conditions.empty()) sql += " Where " + conditions;
  FQuery->Close();
  FQuery->SetSQL(sql + order);
  if (bumonCode >= 0) FQuery->ParamByName("T")->SetAsInteger(bumonCode);
  if (!where.empty()) FQuery->ParamByName("D")->SetAsDateTime(day);
  FQuery->Open();
}

void TSlipListPage::OpenAll(TListOrder order, int32_t bumonCode, rtl::TDateTime date) {
  // Slip and line are read before Run, which closes the query and loses its position.
  const int32_t sno = CurrentSlip();
  const int32_t sub =
      FQuery->Active() && !FQuery->IsEmpty() ? FQuery->FieldByName("Sub_No")->AsInteger() : 0;
  Run({}, order == TListOrder::BySlip ? " Order By SNo,Sub_No " : " Order By hizuke,SNo,Sub_No ",
      bumonCode, 0);
  // Slip 0 means there was no current line, so the search goes straight to the date.
  if (sno != 0 &&
      FQuery->Locate("SNo;Sub_No", fw::VarArrayOf({fw::Variant(sno), fw::Variant(sub)}), {})) {
    return;
  }
  if (FQuery->Locate("hizuke", fw::Variant::FromDate(date), {})) return;
  FQuery->Last();
}

bool TSlipListPage::OpenDay(const std::string& year, const std::string& month,
                            const std::string& day, int32_t bumonCode) {
  int32_t y = 0, m = 0, d = 0;
  rtl::TDateTime date = 0;
  // 2025/13/1 passes the three number tests and fails in TryEncodeDate, before Run could touch the
  // open list.
  if (!rtl::TryStrToInt(year, y) || !rtl::TryStrToInt(month, m) || !rtl::TryStrToInt(day, d) ||
      !rtl::TryEncodeDate(y, m, d, date)) {
    FSink.Show("年月日【" + year + "/" + month + "/" + day +
                   "】は正しい日付ではありませんので、訂正してください。",
               "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
    return false;
  }
  Run("Hizuke = :D", " Order By SNo,Sub_No ", bumonCode, date);
  return true;
}

int32_t TSlipListPage::CurrentSlip() const {
  if (!FQuery->Active() || FQuery->IsEmpty()) return 0;
  return FQuery->FieldByName("SNo")->AsInteger();
}

int32_t TSlipListPage::CurrentDepartment() const {
  if (!FQuery->Active() || FQuery->IsEmpty()) return -1;
  const fw::TField* flgT = FQuery->FieldByName("FlgT");
  // A line without a department gives -1 as well, which OpenAll and OpenDay take as every
  // department.
  return flgT->IsNull() ? -1 : flgT->AsInteger();
}

}  // namespace app::journal
