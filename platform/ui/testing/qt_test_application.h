#pragma once
// Test support: the one application object that the Qt tests of a test
// executable need (widgets, focus, message boxes, the network). Including
// this header registers it; it is created before the first test and
// destroyed after the last, once per executable however many files include
// it.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace fw::testing {

class TQtApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr)
      FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApp.reset(); }

private:
  int FArgc = 1;
  char FName[16] = "qt_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment* const QtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

}  // namespace fw::testing
