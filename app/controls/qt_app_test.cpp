// The application object the Qt tests of this folder need, created before the
// first test (unless one exists already) and destroyed after the last, while
// Qt's own globals still stand (an application destroyed at exit is not).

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
  char FName[20] = "app_controls_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

}  // namespace
