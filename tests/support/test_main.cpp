// The main of the Qt test programs: an application object (offscreen unless
// the environment names a platform, also when CTest lists the tests), the C
// locale as the default and the built-in English texts.  A suite that needs
// more registers a ::testing::Environment of its own.
#include "DescribedMachine.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    qvtest::LoadDefaultTexts();
    return RUN_ALL_TESTS();
}
