#pragma once
// The small windows around the chart: the sub-account list of one
// account, the department-specific sub-account names, the maintenance menu
// and the renumbering of account codes.

#include <QDialog>
#include <memory>
#include <string>

#include "platform/dataset/data_link.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace fw {
class TMessageSink;
}
namespace korval {
class TKORVALDatabase;
}

namespace app {
class TDM;
class TLibEdit;
class TLibXGrid;
}  // namespace app

namespace app::accounts {

class THojokamokuList;
class TKamokuHojo;

class THojokamokuWindow : public QDialog {
public:
  // `chart`: the database of the sub-accounts; null for the books.
  THojokamokuWindow(TDM& dm, const std::string& account, fw::TMessageSink& sink,
                    QWidget* parent = nullptr, korval::TKORVALDatabase* chart = nullptr);
  ~THojokamokuWindow() override;
  THojokamokuList& List() noexcept { return *FList; }
  TLibXGrid& Grid() noexcept { return *FGrid; }

protected:
  void done(int result) override;
  // Enter: from the code to the name, from the name to the next row's
  // code. Down on the last row (or in an empty list) adds a row.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::unique_ptr<THojokamokuList> FList;
  fw::TDataSource FSource;
  TLibXGrid* FGrid = nullptr;
  QSpinBox* FCount = nullptr;
};

class TKamokuHojoWindow : public QDialog {
public:
  TKamokuHojoWindow(TDM& dm, const std::string& account, QWidget* parent = nullptr);
  ~TKamokuHojoWindow() override;
  TKamokuHojo& Names() noexcept { return *FNames; }
  QComboBox& Departments() noexcept { return *FDepartments; }
  TLibXGrid& Grid() noexcept { return *FGrid; }

protected:
  void done(int result) override;
  // Enter: the name of the next row.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::unique_ptr<TKamokuHojo> FNames;
  fw::TDataSource FSource;
  QComboBox* FDepartments = nullptr;
  TLibXGrid* FGrid = nullptr;
};

class TKamokuWorkWindow : public QDialog {
public:
  TKamokuWorkWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
};

class TRenumberWindow : public QDialog {
public:
  TRenumberWindow(TDM& dm, fw::TMessageSink& sink, QWidget* parent = nullptr);
  QLineEdit& OldStart() noexcept { return *FFields[0]; }
  QLineEdit& OldEnd() noexcept { return *FFields[1]; }
  QLineEdit& NewStart() noexcept { return *FFields[2]; }
  QLineEdit& Step() noexcept { return *FFields[3]; }
  // "実　　行"; true when the codes were renumbered.
  bool Execute();

private:
  TDM& FDM;
  fw::TMessageSink& FSink;
  QLineEdit* FFields[4] = {};
};

}  // namespace app::accounts
