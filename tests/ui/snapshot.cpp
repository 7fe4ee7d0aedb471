// Renders the program's windows (splash, main, options) into PNG files to
// look at them; the windows are built directly over the data folder of the
// current directory.  Usage: qv_ui_snapshot OUTPUT_DIR [LANGUAGE]
#include "core/TimeText.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "ui/Options.h"
#include "ui/GaugeBox.h"
#include "ui/PictureBox.h"
#include "ui/Painting.h"
#include "ui/Splash.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv_ui_snapshot OUTPUT_DIR [LANGUAGE]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    InstallFontSubstitutions();
    BackgroundTile = BuildBackgroundTile();
    LoadLanguage(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("English"));

    PowerStatus.ACLineStatus = 1;
    PowerStatus.BatteryFlag = 9;
    SystemInfo.BatterySlot[0].Present = 1;
    BeginOnUnplug = 1;

    TFSplash splash;
    FSplash = &splash;
    StatusMessage = QStringLiteral("Extracting Batteries Info...");
    SplashProgress = 45;
    splash.grab().save(out + QStringLiteral("/splash.png"));

    TFMenu menu(true);
    FMenu = &menu;
    menu.Banner->SetPicture(splash.Banner->Picture());
    menu.FirstGauge->PercentSource = [](int) { return uint8_t(57); };
    menu.SecondGauge->PercentSource = [](int) { return uint8_t(0); };
    menu.grab().save(out + QStringLiteral("/main.png"));
    // After a ten-hour run: the longest time texts and the ended mark.
    const RunHost host = menu.MakeRunHost();
    host.ShowElapsed(LT("ElapsedTime") + TimeText(10u * 3600000u));
    host.ShowTotal(LT("TotalTime") + TimeText(99u * 3600000u + 59u * 60000u + 59000u));
    host.ShowEnded(true);
    menu.grab().save(out + QStringLiteral("/main-ended.png"));

    TFOptions options; // shows the language loaded above
    options.grab().save(out + QStringLiteral("/options.png"));
    std::printf("%s/{splash,main,main-ended,options}.png\n", qPrintable(out));
    return 0;
}
