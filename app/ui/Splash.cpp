/*
 * Builds the start-up window and drives the start-up from it. FormCreate shows the splash, waits
 * for it to appear, then calls RunStartupSequence with the callbacks made by Host, through which
 * the sequence can repaint the progress panel, give warnings and build the background tile. On
 * success it creates FMenu and passes on the banner; otherwise it closes the splash and returns
 * false. FSplash is not pointed at the window here, only cleared by the destructor.
 */
#include "ui/Splash.h"

#include "platform/Diag.h"
#include "ui/Painting.h"
#include "ui/PanelBox.h"
#include "ui/PictureBox.h"
#include "ui/ProgressBox.h"
#include "ui/MainWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>


TFSplash* FSplash = nullptr;

// The pictures are compiled into the ui library; a static library's
// resources are registered by hand.
static void InitUiResources()
{
    // This function must stay outside the namespace below, since Q_INIT_RESOURCE works only at
    // global scope.
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(ui);
        done = true;
    }
}

const char* const SplashHomePageText = "quorvel.example.org";
const char* const SplashThanksText = "Built with Qt - www.qt.io";

namespace {

QLabel* MakeLabel(QWidget* parent, const char* text, const QRect& geometry)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setFont(LabelFont(11));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qvcolor::Frame);
    pal.setColor(QPalette::Window, qvcolor::Window);
    l->setPalette(pal);
    l->setAutoFillBackground(true);
    l->setGeometry(geometry);
    return l;
}

} // namespace

TFSplash::TFSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    // Comes first, because the ":/" images below load as null until the resources are registered.
    InitUiResources();
    setWindowTitle(QStringLiteral("FSplash"));
    setFixedSize(417, 225);
    setFont(WindowDefaultFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qvcolor::Window);
    setPalette(pal);
    setAutoFillBackground(true);

    // Children created later lie on top, so the full-size frame comes first. The load logo
    // likewise lies over the battery logo where they overlap, at x 208 to 216.
    ClientFrame = new TPanelBox(this);
    ClientFrame->setGeometry(0, 0, 417, 225);
    LogoFrame = new TPanelBox(this);
    LogoFrame->setGeometry(8, 64, 401, 121);
    ProgressPanel = new TProgressBox(this);
    ProgressPanel->setGeometry(8, 192, 401, 25);

    Banner = new TPictureBox(this);
    Banner->setGeometry(8, 8, 401, 49);
    Banner->SetPicture(QImage(QStringLiteral(":/quorvel/banner.png")));
    BatteryLogo = new TPictureBox(this);
    BatteryLogo->setGeometry(16, 88, 201, 97);
    BatteryLogo->SetPicture(QImage(QStringLiteral(":/quorvel/logo_battery.png")));
    LoadLogo = new TPictureBox(this);
    LoadLogo->setGeometry(208, 88, 193, 97);
    LoadLogo->SetPicture(QImage(QStringLiteral(":/quorvel/logo_load.png")));

    HomePageLabel = MakeLabel(this, SplashHomePageText, QRect(16, 72, 166, 14));
    ThanksLabel = MakeLabel(this, SplashThanksText, QRect(208, 72, 164, 14));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.center() - rect().center());
    }
}

TFSplash::~TFSplash()
{
    // If the pointer names another splash, it is left alone.
    if (FSplash == this)
        FSplash = nullptr;
}

void TFSplash::RepaintProgress()
{
    // repaint() paints before it returns, while update() would wait for the event loop.
    ProgressPanel->repaint();
}

void TFSplash::WaitUntilExposed()
{
    // A new window is mapped by the window system asynchronously; give it
    // a moment so the first steps are seen.
    QElapsedTimer t;
    t.start();
    // PreciseWait runs an event loop, so the expose event can arrive; the limit of about a second
    // lets start-up go on if it never does.
    while (windowHandle() && !windowHandle()->isExposed() && t.elapsed() < 1000)
        PreciseWait(10);
}

StartupHost TFSplash::Host(const StartupOptions& options, IdleInhibitor* inhibitor)
{
    StartupHost host;
    // The callback holds this, so the host must not be used after the splash is destroyed.
    host.ShowProgress = [this] { RepaintProgress(); };
    if (options.Unattended)
        host.Warn = [](const QString& text) { Diag("%s", qPrintable(text)); };
    else
        host.Warn = [this](const QString& text) {
            QMessageBox::warning(this, QStringLiteral("Quorvel"), text, QMessageBox::Ok);
        };
    host.BuildBackground = [] { return BuildBackgroundTile(); };
    host.Inhibitor = inhibitor;
    return host;
}

bool TFSplash::FormCreate(const StartupOptions& options, IdleInhibitor* inhibitor)
{
    show();
    WaitUntilExposed();
    repaint();

    if (!RunStartupSequence(options, Host(options, inhibitor))) {
        close();
        return false;
    }

    FMenu = new TFMenu(options.SimulatedBattery);
    // Shown before the splash closes, so the user is not left without a window in between.
    FMenu->show();
    FMenu->Banner->SetPicture(Banner->Picture());
    close();
    return true;
}
