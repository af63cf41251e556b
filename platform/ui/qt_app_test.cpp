// The application object of this folder's Qt tests.

#include "platform/ui/qt_app_environment_test.h"

[[maybe_unused]] static ::testing::Environment* const QtApplication =
    fw::testing::AddQtApplicationEnvironment();
