#pragma once
// Test support: the one QApplication that widget and network tests of this
// folder need (created on first use, kept for the whole test run).

#include <QApplication>

namespace app::testing {

inline void EnsureQtApp() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "app_controls_tests";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
}

}  // namespace app::testing
