/*
 * Setters here replace a memo's whole list of parts, so the last call wins, and the getters read
 * that list back.
 */
#include "platform/report/report_objects.h"

namespace fw {

void TMemo::SetText(std::string utf8) {
  FParts.clear();
  if (!utf8.empty()) FParts.push_back(TMemoPart::Literal(std::move(utf8)));
}

std::string TMemo::Text() const {
  std::string text;
  for (const TMemoPart& part : FParts)
    if (part.Kind == TMemoPart::TKind::Literal) text += part.Text;
  return text;
}

void TMemo::SetDataField(std::string field) {
  FParts.clear();
  if (!field.empty()) FParts.push_back(TMemoPart::FieldOf(std::move(field)));
}

std::string TMemo::DataField() const {
  // A field with a source of its own, or one among several parts, reads back as empty.
  if (FParts.size() == 1 && FParts[0].Kind == TMemoPart::TKind::Field && !FParts[0].Source)
    return FParts[0].Field;
  return {};
}

}  // namespace fw
