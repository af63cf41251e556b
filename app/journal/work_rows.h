#pragma once
// Reading and writing slip lines in the rows of "wkdenpyo" and of the
// journal's tables: texts through field values, nulls as empty texts.

#include <cstdint>
#include <string>

#include "app/journal/slip_line.h"

namespace fw {
class TDataSet;
class TField;
}  // namespace fw

namespace app::journal {

// The field's text; empty for null. Amounts as whole yen.
std::string FieldText(const fw::TField& field);
// Sets an integer field from text: empty is null. False when the text is
// not a whole number.
bool SetIntegerText(fw::TField& field, const std::string& text);
// Sets an amount field from text: empty is null. False when the text is not
// a number.
bool SetAmountText(fw::TField& field, const std::string& text);

// The current row of "wkdenpyo" as a line (names and classes included).
TSlipLine ReadWorkRow(const fw::TDataSet& row);

}  // namespace app::journal
