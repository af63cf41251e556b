/*
 * Copies the grid's rows to a delimited text file, loads such a file into the dataset, and turns a
 * copy into a spreadsheet. Copying and loading both start in BeginFileOperation, which clears the
 * cancel flag and the line buffer and insists on browse state; their loops then run with the
 * controls disabled and check the flag after each ProcessMessages. CopyExcel runs CopyCsvFile
 * first and builds its cells from the lines left in FFileString, not from the file on disk.
 */
#include "app/controls/lib_xgrid_model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/controls/csv_copy.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field_kinds.h"
#include "platform/rtl/ascii.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* WRITING_CAPTION = "データ出力中";
constexpr const char* READING_CAPTION = "データ読込中";
constexpr const char* PREPARING = "準備中";
constexpr const char* COPY_FILE_NAME = "TMP$$$.CSV";
constexpr const char* READING_SPREADSHEET = "Excel 読み込み中";

// Keeps a dataset's controls disabled for a scope; every exit enables them.
class TControlsDisabled {
public:
  explicit TControlsDisabled(fw::TDataSet& dataSet) : FDataSet(&dataSet) {
    dataSet.DisableControls();
  }
  ~TControlsDisabled() {
    try {
      Release();
    } catch (...) {
      // The controls follow the dataset again; what they failed to show
      // does not outweigh the failure already unwinding.
    }
  }
  // The pointer is cleared before the call, so EnableControls runs once even if it throws and the
  // destructor follows. Success paths call this themselves so that such a failure reaches their
  // catch instead of being swallowed by the destructor.
  void Release() {
    fw::TDataSet* dataSet = std::exchange(FDataSet, nullptr);
    if (dataSet != nullptr) dataSet->EnableControls();
  }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
  fw::TDataSet* FDataSet;
};

// The program folder's "CSV" folder as spelled on disk (a folder name is
// matched without regard to ASCII case, as on the program's first home);
// empty when there is none, or when two spellings make it ambiguous.
std::string CsvFolderName(const std::string& programFolder) {
  std::error_code error;
  // An exact "CSV" wins at once, even beside a "csv"; the ambiguity rule below concerns only other
  // spellings.
  if (std::filesystem::is_directory(std::filesystem::path(programFolder + "CSV"), error)) {
    return "CSV";
  }
  std::string found;
  std::filesystem::directory_iterator it(programFolder, error);
  // Errors arrive in `error` rather than as exceptions, so a folder that cannot be listed simply
  // ends the scan.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 3 || !it->is_directory(error)) continue;
    if (!rtl::SameTextAscii(name, "csv")) continue;
    if (!found.empty()) return {};
    found = name;
  }
  return found;
}

std::string Counter(int done, int total) {
  return std::to_string(done) + " / " + std::to_string(total);
}

// Truncates, so empty bytes create the file or empty an existing one; CopyCsvFile uses that to
// test the path.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so the check after it also catches a failure that shows only then,
  // such as a full disk.
  out.close();
  return bool(out);
}

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Swaps the first '%' and the character after it for the value, so "%s" and "%d" work alike:
// "（%d行目）" with "3" gives "（3行目）". The value is not scanned, so a '%' in a column name stays.
std::string Replace(std::string pattern, const std::string& value) {
  const size_t at = pattern.find('%');
  return at == std::string::npos ? pattern : pattern.replace(at, 2, value);
}

}  // namespace

TLibXGridModel::TLibXGridModel(fw::TDataSetModel& grid, TProgressFactory progress)
    : FGrid(grid), FProgressFactory(std::move(progress)) {}

TLibXGridModel::~TLibXGridModel() = default;

std::string TLibXGridModel::CsvFileName() const {
  if (!FSettings.FCSVFileName.empty()) return FSettings.FCSVFileName;
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  // The slash is required because names are appended as plain text, both here and in
  // CsvFolderName.
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string csvFolder = CsvFolderName(folder);
  if (!csvFolder.empty()) folder += csvFolder + "/";
  return folder + COPY_FILE_NAME;
}

// With FShowErrDlg off, the beep is dropped along with the box.
void TLibXGridModel::ShowError(const std::string& text) const {
  if (!FSettings.FShowErrDlg) return;
  fw::TMessageSink& sink = fw::MessageSink();
  sink.Beep();
  sink.Show(text, "エラー", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
}

std::string TLibXGridModel::TitleLine() const {
  std::vector<TCopyCell> cells;
  const auto& columns = FGrid.Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    // The cell carries the column's own index, not its place among the visible ones, so CopyLine
    // can still separate past a hidden column: with column 0 hidden, a line starts with the
    // separator.
    if (columns[i].Width > 0) cells.push_back({int(i), TrimControls(columns[i].Title)});
  }
  return CopyLine(cells, FSettings.FCSVCommaText);
}

// Formats the record the dataset stands on, so the caller moves the cursor. Cell indexes must
// follow the same scheme as in TitleLine, or titles and values would drift apart.
std::string TLibXGridModel::RowLine() const {
  std::vector<TCopyCell> cells;
  const auto& columns = FGrid.Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].Width <= 0) continue;
    TCopyCell cell{int(i), std::nullopt};
    if (const fw::TField* field = FGrid.ColumnField(int(i))) {
      try {
        cell.Value = TrimControls(field->DisplayText());
      } catch (const std::exception&) {
        // A value that cannot be read is left out; its separator stays.
      }
    }
    cells.push_back(std::move(cell));
  }
  return CopyLine(cells, FSettings.FCSVCommaText);
}

fw::TDataSet* TLibXGridModel::BeginFileOperation(fw::TProgressWindow& progress, const char* caption,
                                                 const char* noDataText) {
  progress.Open(caption, [this] { ProButtonClick(); });
  progress.SetLabel(PREPARING);
  // A Cancel pressed during an earlier operation must not stop this one.
  CancelFlg = false;
  FFileString.clear();
  fw::TDataSet* dataSet = FGrid.DataSet();
  // A dataset in edit or insert state is refused as well as a closed one, because the loops move
  // the cursor off the current record.
  if (dataSet != nullptr && dataSet->State() == fw::TDataSetState::dsBrowse) return dataSet;
  // Closed here, not left to the caller's closer, so that the window is gone before the message
  // box appears.
  progress.Close();
  ShowError(noDataText);
  return nullptr;
}

int TLibXGridModel::CopyCsvFile() {
  std::unique_ptr<fw::TProgressWindow> progress = FProgressFactory();
  fw::TProgressCloser closer(*progress);
  fw::TDataSet* dataSet = BeginFileOperation(*progress, WRITING_CAPTION, xgrid_msg::NO_DATA);
  if (dataSet == nullptr) return 0;
  const std::string fileName = CsvFileName();
  // Creating an empty file first reports a bad path before any row is read. Whatever an earlier
  // copy left under this name is gone from here on.
  if (!WriteBytes(fileName, {})) {
    progress->Close();
    ShowError(xgrid_msg::CANNOT_CREATE);
    return 0;
  }
  int count = 0;
  try {
    if (FSettings.FColumnName) {
      FFileString.push_back(TitleLine());
      count = 1;
    }
    TControlsDisabled disabled(*dataSet);
    dataSet->First();
    // The total only feeds the progress display; the loop itself ends on Eof.
    const int total = dataSet->RecordCount();
    progress->SetMax(total);
    int done = 0;
    while (!dataSet->Eof()) {
      progress->Step();
      if (++done % 10 == 0) progress->SetLabel(Counter(done, total));
      // This is where a click on Cancel gets to run. The flag is checked before the row is added,
      // so a cancel at row 13 leaves the title and 12 rows, returned as -13.
      progress->ProcessMessages();
      if (CancelFlg) {
        count = -count;
        break;
      }
      FFileString.push_back(RowLine());
      ++count;
      dataSet->Next();
    }
    // A cancelled copy comes through here too, and the lines gathered so far are written.
    progress->SetLabel(Counter(done, total));
    // Moving back while the controls are still disabled means they come back already on the first
    // row.
    dataSet->First();
    disabled.Release();
    if (!WriteBytes(fileName, EncodeCopyFile(FFileString))) {
      // Thrown so that a failed write ends in the same catch as a failed row. By then unwinding
      // has enabled the controls, ahead of the message.
      throw rtl::Exception("cannot write " + fileName);
    }
  } catch (const std::exception&) {
    progress->Close();
    ShowError(xgrid_msg::CSV_WRITE_ERROR);
    return 0;
  }
  return count;
}

int TLibXGridModel::LoadCsvFile() {
  std::unique_ptr<fw::TProgressWindow> progress = FProgressFactory();
  fw::TProgressCloser closer(*progress);
  fw::TDataSet* dataSet = BeginFileOperation(*progress, READING_CAPTION, xgrid_msg::NOT_WRITABLE);
  if (dataSet == nullptr) return 0;
  std::string bytes;
  if (!ReadBytes(CsvFileName(), bytes)) {
    progress->Close();
    ShowError(xgrid_msg::CANNOT_READ);
    return 0;
  }
  int loaded = 0;
  bool cancelled = false;
  try {
    FFileString = DecodeTextLines(bytes);
    // The title line names the field of each position (null: skipped).
    std::vector<fw::TField*> targets;
    if (!FFileString.empty()) {
      for (const std::string& name : SplitCopyLine(FFileString[0])) {
        fw::TField* field = name.empty() ? nullptr : dataSet->FindField(name);
        if (field == nullptr && !name.empty()) {
          ShowError(Replace(xgrid_msg::UNKNOWN_COLUMN, name));
        }
        // Unknown and empty names are stored as null to keep positions aligned: in
        // "CODE,NAME,BOGUS,AMOUNT" the fourth item must still reach AMOUNT.
        targets.push_back(field);
      }
    }
    TControlsDisabled disabled(*dataSet);
    dataSet->First();
    const int total = int(FFileString.size()) - 1;
    progress->SetMax(total);
    int done = 0;
    for (size_t line = 1; line < FFileString.size(); ++line) {
      progress->Step();
      if (++done % 10 == 0) progress->SetLabel(Counter(done, total));
      progress->ProcessMessages();
      if (CancelFlg) {
        cancelled = true;
        break;
      }
      try {
        dataSet->Insert();
        const std::vector<std::string> items = SplitCopyLine(FFileString[line]);
        // Items beyond the titles are ignored, and a short line leaves its remaining fields unset.
        for (size_t j = 0; j < items.size() && j < targets.size(); ++j) {
          if (targets[j] == nullptr) continue;
          try {
            targets[j]->SetValue(fw::Variant(items[j]));
          } catch (const std::exception&) {
            // A value the field refuses is left out of the row.
          }
        }
        // Unlike a refused value, a refused Post loses the whole row, and loading goes on with the
        // next line.
        dataSet->Post();
        ++loaded;
      } catch (const std::exception&) {
        // Leaves insert state, so the next line can start its own Insert.
        dataSet->Cancel();
        // The file's own line number, counting the title line as 1.
        ShowError(Replace(xgrid_msg::BAD_LINE, std::to_string(line + 1)));
      }
    }
    progress->SetLabel(Counter(done, total));
    // Reopening reads the rows afresh before the controls show them, after a cancel as well. If it
    // throws, the result is 0 although rows were already posted.
    dataSet->Close();
    dataSet->Open();
    dataSet->First();
    disabled.Release();
  } catch (const std::exception&) {
    progress->Close();
    ShowError(xgrid_msg::CSV_READ_ERROR);
    return 0;
  }
  return cancelled ? -loaded : loaded;
}

bool TLibXGridModel::CopyExcel() {
  // Cleared first so that a failed run does not leave the previous file's name behind.
  FXlsxFileName.clear();
  FCSVRecmax = CopyCsvFile();
  // Zero and negative counts end quietly, because CopyCsvFile has already reported a failure and a
  // cancel needs no message.
  if (FCSVRecmax <= 0) return false;
  std::string path;
  try {
    std::unique_ptr<fw::TProgressWindow> progress = FProgressFactory();
    fw::TProgressCloser closer(*progress);
    // No callback is passed, so this stage cannot be cancelled.
    progress->Open(WRITING_CAPTION, nullptr);
    progress->SetLabel(READING_SPREADSHEET);
    progress->SetMax(100);
    // The cells as the spreadsheet reads the copy file.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(FFileString.size());
    for (const std::string& line : FFileString) rows.push_back(SplitCopyLine(line));
    progress->SetPosition(50);
    progress->ProcessMessages();
    const fw::TXlsxCopyOptions options{
        .ColumnName = FSettings.FColumnName,
        .AutoFit = FSettings.FAutoFit,
        .SheetName = FSettings.FSheetName,
        .CellFont = FSettings.FCellFont,
        .BorderWeight = FSettings.FCellBorderWeight,
        .BorderColor = FSettings.FCellBorderColor,
        .CellColor = FSettings.FCellColor,
        .TitleColor = FSettings.FCellTitleColor,
        .Orientation = FSettings.FPageOrientation,
    };
    // Beside the copy file, under a name no earlier copy (perhaps still
    // open in the spreadsheet application) holds.
    const std::filesystem::path csv(CsvFileName());
    path = fw::UnusedFileName(csv.parent_path().string() + "/", csv.stem().string(), ".xlsx");
    // The width counts hidden columns too, because the split lines keep a place for them.
    fw::WriteXlsxCopy(path, rows, int(FGrid.Columns().size()), options);
    progress->SetPosition(100);
  } catch (const std::exception&) {
    ShowError(xgrid_msg::EXCEL_ERROR);
    return false;
  }
  // Runs after the try block has closed the progress window. When it fails, the spreadsheet stays
  // on disk but XlsxFileName remains empty.
  if (!fw::Opener().Open(path)) {
    ShowError(xgrid_msg::NO_SPREADSHEET);
    return false;
  }
  FXlsxFileName = path;
  return true;
}

// A null field fails both casts and returns without effect.
void TLibXGridModel::UsingSet(fw::TField* field, const std::string& uText) {
  if (auto* number = dynamic_cast<fw::TNumericField*>(field)) {
    number->SetDisplayFormat(uText);
  } else if (auto* date = dynamic_cast<fw::TDateTimeField*>(field)) {
    date->SetDisplayFormat(uText);
  } else {
    return;
  }
  // The format is a property of the field: the controls show it again.
  fw::TDataSet* dataSet = field->DataSet();
  if (dataSet != nullptr && dataSet->Active())
    dataSet->DataEvent(fw::TDataEvent::deDataSetChange, 0);
}

}  // namespace app
