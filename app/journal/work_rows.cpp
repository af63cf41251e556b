/*
 * Moves values between dataset fields and the texts of a slip line. ReadWorkRow builds a whole
 * TSlipLine column by column, sending texts and amounts through FieldText and plain numbers
 * through a local helper. The two setters go the other way and parse before they write, so a
 * refused text leaves the field as it was.
 */
#include "app/journal/work_rows.h"

#include "app/journal/slip_buffer.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/int_text.h"

namespace app::journal {

std::string FieldText(const fw::TField& field) {
  if (field.IsNull()) return {};
  // Currency and BCD fields share one path through AmountText, so an amount reads the same
  // whichever type its column has.
  switch (field.DataType()) {
    case fw::TFieldType::ftCurrency:
    case fw::TFieldType::ftBCD:
      return AmountText(field.AsCurrency());
    default:
      return field.AsString();
  }
}

bool SetIntegerText(fw::TField& field, const std::string& text) {
  if (text.empty()) {
    field.Clear();
    return true;
  }
  int32_t value = 0;
  // "12a" returns false before the field is touched, whereas an empty text has already succeeded
  // above by clearing it.
  if (!rtl::TryStrToInt(text, value)) return false;
  field.SetAsInteger(value);
  return true;
}

bool SetAmountText(fw::TField& field, const std::string& text) {
  if (text.empty()) {
    field.Clear();
    return true;
  }
  rtl::TCurrency value;
  if (!rtl::TryStrToCurr(text, value)) return false;
  field.SetAsCurrency(value);
  return true;
}

TSlipLine ReadWorkRow(const fw::TDataSet& row) {
  auto text = [&](const char* name) { return FieldText(*row.FieldByName(name)); };
  // Null becomes 0 here, so the line cannot tell an unset number from a stored zero.
  auto integer = [&](const char* name) {
    const fw::TField* field = row.FieldByName(name);
    return field->IsNull() ? 0 : field->AsInteger();
  };
  TSlipLine line;
  line.SNo = integer("SNo");
  // Read as a floating value and cut to a whole number, 3.0 giving 3.
  line.SuB_No = int32_t(row.FieldByName("Sub_No")->AsFloat());
  line.LCode = text("Lcode");
  line.RCode = text("Rcode");
  line.LHCode = text("LHcode");
  line.RHCode = text("RHcode");
  line.Lkingaku = text("LKingaku");
  line.Rkingaku = text("RKingaku");
  line.Lkamoku = text("Lkamoku");
  line.Rkamoku = text("Rkamoku");
  line.LHkamoku = text("LHkamoku");
  line.RHkamoku = text("RHkamoku");
  line.tekiyou1 = text("tekiyou1");
  line.tekiyou2 = text("tekiyou2");
  line.Bumonmei = text("Bumonmei");
  line.naitoriBumonmei = text("naitoriBumonmei");
  line.LflgS = text("LflgS");
  line.RflgS = text("RflgS");
  line.flgT = text("flgT");
  line.flgU = integer("flgU");
  line.flgV = integer("flgV");
  line.flgW = integer("flgW");
  line.LflgF = text("LflgF");
  line.RflgF = text("RflgF");
  return line;
}

}  // namespace app::journal
