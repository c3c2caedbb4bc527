#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "app/application.h"

int main(int argc, char** argv) {
    // Also when started by hand or listed at build time: the tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TERV_TEST_FONT_FOLDER
    // Where the offscreen platform finds no fonts of the system's: the folder it is given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) qputenv("QT_QPA_FONTDIR", TERV_TEST_FONT_FOLDER);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Qt's file dialog keeps its state in the user's settings; the tests' dialogs keep theirs apart.
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    terv::app::setUpApplication();
    return RUN_ALL_TESTS();
}
