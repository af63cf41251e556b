#pragma once
// Test support: when JOURNAL_SCREENSHOTS names a folder, a dialog shown in
// a test is saved there as <name>.png, so a run under a real display
// server gives pictures to look at. Without it nothing is written.

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace app::testing {

inline void SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("JOURNAL_SCREENSHOTS");
  if (folder == nullptr || *folder == 0) return;
  QCoreApplication::processEvents();
  widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

}  // namespace app::testing
