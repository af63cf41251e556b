#pragma once
// TXlsxWorkbook: one .xlsx file being written through libxlsxwriter, for the
// grid copy and the report export alike. Every failure becomes an
// rtl::Exception naming the file ("Cannot write '<path>': <reason>"); a
// workbook dropped before Close is closed on the way out, its error ignored.

#include <xlsxwriter.h>

#include <string>

namespace fw {

class TXlsxWorkbook {
public:
  // Starts the workbook of `path` (UTF-8), replacing a file of that name.
  explicit TXlsxWorkbook(const std::string& path);
  ~TXlsxWorkbook();
  TXlsxWorkbook(const TXlsxWorkbook&) = delete;
  TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

  lxw_workbook* Handle() const noexcept { return FWorkbook; }
  const std::string& Path() const noexcept { return FPath; }

  // A new worksheet; null `name` gives the library's "Sheet1", "Sheet2" ...
  lxw_worksheet* AddSheet(const char* name);
  // Throws unless `error` is LXW_NO_ERROR.
  void Check(lxw_error error) const;
  // Writes the file and ends the workbook.
  void Close();

private:
  [[noreturn]] void Fail(const char* reason) const;

  std::string FPath;
  lxw_workbook* FWorkbook = nullptr;
};

}  // namespace fw
