#pragma once
// Test support: the application object that Qt tests need, created before
// the first test (unless one exists already) and destroyed after the last,
// while Qt's own globals still stand (an application destroyed at exit is
// not). A test executable registers it once:
//   [[maybe_unused]] auto* const env = fw::testing::AddQtApplicationEnvironment();

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace fw::testing {

class TQtApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
  }
  void TearDown() override { FApp.reset(); }

private:
  int FArgc = 1;
  char FName[8] = "qt_test";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment* AddQtApplicationEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);
}

}  // namespace fw::testing
