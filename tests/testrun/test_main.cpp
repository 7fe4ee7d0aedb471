/*
 * Runs the GoogleTest tests under one QApplication, offscreen unless a platform is already set,
 * with the texts loaded before the first test.
 */
#include "lang/qvlanguage.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The built-in English texts.
    LoadLanguageFrom(QStringLiteral("/nonexistent/quorvel-test/language.ini"), QStringLiteral("English"));
    return RUN_ALL_TESTS();
}
