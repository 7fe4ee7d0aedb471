/*
 * Checks that opening a help page fails when the path is missing or a folder, and that the shipped
 * page declares UTF-8 and names the keys, options and files listed here.
 */
#include "platform/Help.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Help, MissingPageFails)
{
    // QGuiApplication keeps referring to argc and argv, so they are declared before it and outlive
    // it; argv ends in a null pointer as main's does.
    int argc = 1;
    char arg0[] = "qv_platform_tests";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    EXPECT_FALSE(OpenHelpFile(dir.filePath("qv2003.html")));
    EXPECT_FALSE(OpenHelpFile(dir.path())); // a folder is no page
}

// The shipped page covers what a user needs to run the program.
TEST(Help, ShippedPageNamesHotKeysAndOptions)
{
    // The build has to define this macro as a string literal, since QStringLiteral works on
    // literals alone.
    QFile f(QStringLiteral(QV_SHIPPED_HELP_PAGE));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(page.contains("charset=\"utf-8\"", Qt::CaseInsensitive));
    for (const char* needle : {"F1", "Shift+F3", "Shift+F7", "Shift+F8", "--simulate", "--drain-minutes",
                               "--unplug-after", "--replug-after", "--begin-on-unplug", "--language",
                               "--write-report", "--render-test", "--load-file", "--help", "--version", "Log.txt",
                               "Report.html", "Discharge.bmp", "qv2003.ini", "delete.me"})
        EXPECT_TRUE(page.contains(QLatin1String(needle))) << needle;
}

} // namespace
