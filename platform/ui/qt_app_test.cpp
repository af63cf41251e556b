// The application object the Qt tests of this folder need, created before the
// first test (unless one exists already) and destroyed after the last.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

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
  char FName[8] = "fw_ui";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

}  // namespace
