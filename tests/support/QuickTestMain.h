#pragma once

#include "TestMain.h"

#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>

// The main of a Qt Quick Test program: a home of its own, the views in the
// basic style as the program draws them (unless the run names another), and
// `Setup`, the object with Qt Quick Test's setup slots, handed to the runner
// of the QML files in QUICK_TEST_SOURCE_DIR. Use instead of QUICK_TEST_MAIN.
#define TB_QUICK_TEST_MAIN(name, Setup)                                                                \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        tbtest::IsolatedHome home;                                                                     \
        if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))                                    \
            qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");                                               \
        QStandardPaths::setTestModeEnabled(true);                                                      \
        Setup setup;                                                                                   \
        return quick_test_main_with_setup(argc, argv, name, QUICK_TEST_SOURCE_DIR, &setup);            \
    }
