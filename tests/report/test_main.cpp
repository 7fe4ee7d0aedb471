#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "ReportFixture.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // also when CTest lists the tests
    QGuiApplication app(argc, argv); // fonts for the graph labels
    QLocale::setDefault(QLocale::c());
    UseDefaultLanguageTexts();
    return RUN_ALL_TESTS();
}
