/*
 * Prepares one process-wide QApplication, the font substitutions, the background tile and the
 * texts, then runs the registered tests on that shared state.
 */
#include "UiTestSupport.h"

#include "core/qvVars.h"
#include "lang/qvlanguage.h"
#include "ui/Painting.h"

#include <QApplication>

#include <gtest/gtest.h>

void uitest::LoadDefaultTexts()
{
    LoadLanguageFrom(QStringLiteral("/nonexistent/quorvel-test/language.ini"), QStringLiteral("English"));
}

int main(int argc, char** argv)
{
    // Pixel tests render offscreen (identical to X11 at ratio 1).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv.
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    BackgroundTile = BuildBackgroundTile();
    uitest::LoadDefaultTexts();
    return RUN_ALL_TESTS();
}
