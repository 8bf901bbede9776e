// GoogleTest entry shared by every test executable: creates the application (offscreen unless a display is
// asked for) before any test runs.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "core/state/application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    talemo::state::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
