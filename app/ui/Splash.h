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

    TPanelBox* PaintBox3 = nullptr;    // whole client: frame only
    TPanelBox* PaintBox2 = nullptr;    // frame around the logos
    TProgressBox* PaintBox1 = nullptr; // progress panel
    TPictureBox* Image1 = nullptr;     // banner
    TPictureBox* Image3 = nullptr;     // first logo
    TPictureBox* Image2 = nullptr;     // second logo
    QLabel* Label1 = nullptr;          // home page
    QLabel* Label2 = nullptr;          // acknowledgement

private:
    void WaitUntilExposed();
};

extern TFSplash* FSplash;

// The splash's label texts.
extern const char* const SplashHomePageText;
extern const char* const SplashThanksText;
