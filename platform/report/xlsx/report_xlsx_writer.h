#pragma once
// TReportXlsxWriter: a rendered report as one worksheet of an .xlsx file.
//
// Each printed line becomes a row (the distinct line tops of each page, in
// page order) and each distinct left edge of a text's box a column, so the
// cells of a column line up as they did on paper. Texts that showed a
// number are written as numbers (amounts through their exact value), every
// other text as a string. Texts turned for vertical printing are left out.

#include <string>

#include "platform/report/rendered_document.h"

namespace fw {

class TReportXlsxWriter {
public:
  // Writes `document` to `path` (UTF-8), replacing a file of that name.
  // Throws rtl::Exception naming the file when it cannot be written.
  static void Write(const TRenderedDocument& document, const std::string& path);
};

}  // namespace fw
