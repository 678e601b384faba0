// The main of widget tests: a QApplication on the offscreen platform unless the
// caller chose another (xvfb-run for a real X server). Built twice: the themed
// variant dresses the application as the program does before any test runs.

#include <QApplication>

#include <gtest/gtest.h>

#ifdef VELTRIX_TEST_THEMED
#include "shared/design/theme.h"
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef VELTRIX_TEST_THEMED
    veltrix::ui::applyTheme(app);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
