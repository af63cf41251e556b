/*
 * Turns typed text into checked numbers and dates, and loads and stores the printing period.
 * WholeNumber does the parsing; ToDate and CheckSlipNumber build on it, and the Check functions
 * show a warning and leave their output untouched on failure. ReadPeriod and WritePeriod share one
 * record of "Head".
 */
#include "app/journal/print/print_fields.h"

#include <cctype>
#include <cstdint>
#include <memory>

#include "app/controls/lib_text_utils.h"
#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::journal::print {

namespace {

void Inform(fw::TMessageSink& sink, const std::string& text) {
  sink.Show(text, "", fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
}

}  // namespace

// Trims blanks at both ends, then takes one optional sign and digits to the end: " -12 " gives
// -12, while "- 5", "+" and an empty text give none.
std::optional<int32_t> WholeNumber(const std::string& text, int32_t low, int32_t high) {
  size_t at = 0;
  size_t end = text.size();
  while (at < end && text[at] == ' ') ++at;
  while (end > at && text[end - 1] == ' ') --end;
  bool negative = false;
  if (at < end && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at == end) return std::nullopt;
  int64_t value = 0;
  for (; at < end; ++at) {
    // The cast is needed because bytes of multi-byte text can be negative as char, which
    // std::isdigit doesn't accept.
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
    value = value * 10 + (text[at] - '0');
    // Tested after each digit, so value is at most 2^32 before the next multiplication and a long
    // run of digits can't overflow 64 bits.
    if (value > int64_t{1} << 32) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  return static_cast<int32_t>(value);
}

TDateTexts TDateTexts::Of(rtl::TDateTime date) {
  uint16_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(date, year, month, day);
  return {std::to_string(year), std::to_string(month), std::to_string(day)};
}

std::optional<rtl::TDateTime> TDateTexts::ToDate() const {
  const std::optional<int32_t> year = WholeNumber(Year, 1990, 2999);
  const std::optional<int32_t> month = WholeNumber(Month, 1, 12);
  const std::optional<int32_t> day = WholeNumber(Day, 1, 31);
  rtl::TDateTime date = 0;
  // The ranges alone let 30 February through; the encoding step refuses it.
  if (!year || !month || !day || !rtl::TryEncodeDate(*year, *month, *day, date)) {
    return std::nullopt;
  }
  return date;
}

bool CheckDate(const TDateTexts& date, const char* field, fw::TMessageSink& sink,
               rtl::TDateTime& out) {
  const std::optional<rtl::TDateTime> value = date.ToDate();
  if (!value) {
    Inform(sink, std::string(field) + "に誤りがあります。");
    return false;
  }
  out = *value;
  return true;
}

bool CheckSlipNumber(const std::string& text, const char* field, fw::TMessageSink& sink,
                     int32_t& out) {
  const std::optional<int32_t> value = WholeNumber(text, 0, INT32_MAX);
  if (!value) {
    Inform(sink, std::string(field) + "は 0 以上の整数で入力してください。");
    return false;
  }
  out = *value;
  return true;
}

// Starts from the fiscal year and replaces each end on its own, so a record with only "自期日" filled
// still ends with the fiscal year.
TPeriod ReadPeriod(TDM& dm) {
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  TPeriod period;
  const rtl::TDateTime start = dm.State().KisyuDate;
  period.From = start;
  period.To = FiscalYearEnd(start);
  if (!head->IsEmpty()) {
    const fw::TField* from = head->FieldByName("自期日");
    const fw::TField* to = head->FieldByName("至期日");
    if (!from->IsNull()) period.From = from->AsDateTime();
    if (!to->IsNull()) period.To = to->AsDateTime();
  }
  return period;
}

void WritePeriod(const TDM& dm, const TPeriod& period, bool stripFacility) {
  std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
  head->Open();
  // Edits the existing record when there is one, so repeated calls don't add more.
  if (head->IsEmpty()) {
    head->Append();
  } else {
    head->Edit();
  }
  head->FieldByName("自期日")->SetAsDateTime(period.From);
  head->FieldByName("至期日")->SetAsDateTime(period.To);
  if (stripFacility) {
    fw::TField* facility = head->FieldByName("施設名");
    facility->SetAsString(StripSpaces(facility->AsString()));
  }
  head->Post();
  head->Close();
}

}  // namespace app::journal::print
