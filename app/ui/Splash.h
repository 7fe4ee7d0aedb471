// The splash window: banner, two logos with a caption line each, and the
// progress panel of the start-up.
#pragma once

#include <QWidget>

#include "startup/Startup.h"

class QLabel;
class TPanelBox;
class TPictureBox;
class TProgressBox;

class TFSplash : public QWidget {
    Q_OBJECT
public:
    TFSplash();
    ~TFSplash() override;

    // The creation handler: show the window and paint it, run the start-up
    // sequence (its progress on this window, its warnings as message boxes
    // or, for an unattended command, on stderr; the idle inhibitor the caller owns), create and show the main window
    // (FMenu), hand it the banner, and close (hide) the splash.  False when
    // a quit signal ended the start-up; no main window exists then.
    bool FormCreate(const StartupOptions& options, IdleInhibitor* inhibitor = nullptr);

    // The host that shows the sequence's progress and warnings here (the
    // warnings of an unattended command on stderr).
    StartupHost Host(const StartupOptions& options = {}, IdleInhibitor* inhibitor = nullptr);

    // Repaint the progress panel at once.
    void RepaintProgress();

    TPanelBox* ClientFrame = nullptr;      // whole client: frame only
    TPanelBox* LogoFrame = nullptr;        // frame around the logos
    TProgressBox* ProgressPanel = nullptr; // progress panel
    TPictureBox* Banner = nullptr;         // banner
    TPictureBox* BatteryLogo = nullptr;    // first logo, the battery's
    TPictureBox* LoadLogo = nullptr;       // second logo, the load's
    QLabel* HomePageLabel = nullptr;       // home page
    QLabel* ThanksLabel = nullptr;         // acknowledgement

private:
    void WaitUntilExposed();
};

extern TFSplash* FSplash;

// The splash's label texts.
extern const char* const SplashHomePageText;
extern const char* const SplashThanksText;
