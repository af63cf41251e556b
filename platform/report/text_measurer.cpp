/*
 * Walks a UTF-8 text by code point, adds up its width in ems and scales the sum to units once at
 * the end.
 */
#include "platform/report/text_measurer.h"

#include "platform/report/utf8_text.h"
#include "platform/rtl/utf8.h"

namespace fw {

double TFixedPitchMeasurer::TextWidth(std::string_view utf8, const TFontSpec& font) const {
  double ems = 0;
  for (size_t i = 0; i < utf8.size();) {
    const rtl::TCodePoint cp = rtl::DecodeUtf8At(utf8, i);
    ems += IsWideChar(cp.Value) ? 1.0 : 0.5;
    i += cp.Size;
  }
  return ems * Em(font);
}

}  // namespace fw
