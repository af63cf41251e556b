/*
 * Wraps the lifetime of one libxlsxwriter workbook: the constructor creates it, and Close or,
 * failing that, the destructor ends it. Null results and error codes go through Fail, which
 * throws.
 */
#include "platform/report/xlsx/xlsx_workbook.h"

#include "platform/rtl/exceptions.h"

namespace fw {

TXlsxWorkbook::TXlsxWorkbook(const std::string& path)
    : FPath(path), FWorkbook(workbook_new(path.c_str())) {
  if (FWorkbook == nullptr) Fail(nullptr);
}

TXlsxWorkbook::~TXlsxWorkbook() {
  if (FWorkbook != nullptr) workbook_close(FWorkbook);
}

lxw_worksheet* TXlsxWorkbook::AddSheet(const char* name) {
  lxw_worksheet* sheet = workbook_add_worksheet(FWorkbook, name);
  if (sheet == nullptr) Fail(nullptr);
  return sheet;
}

void TXlsxWorkbook::Check(lxw_error error) const {
  if (error != LXW_NO_ERROR) Fail(lxw_strerror(error));
}

void TXlsxWorkbook::Close() {
  // The pointer is cleared before Check can throw, so the destructor does not close the freed
  // workbook again.
  lxw_workbook* workbook = FWorkbook;
  FWorkbook = nullptr;  // workbook_close frees it, whatever it returns
  Check(workbook_close(workbook));
}

void TXlsxWorkbook::Fail(const char* reason) const {
  std::string message = "Cannot write '" + FPath + "'";
  if (reason != nullptr) message += std::string(": ") + reason;
  throw rtl::Exception(message);
}

}  // namespace fw
