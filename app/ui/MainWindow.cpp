/*
 * Runs the main window: status labels, two gauges, the button bar, the begin-on-unplug option and
 * a footer for which the window grows. BatteryPoll delivers readings to ApplyPoll, which stores
 * them in SystemInfo, hands them to RunControl and repaints the gauges; PowerStatusChanged brings
 * the labels and the run up to date with the mains. RunControl acts back on the window through the
 * callbacks of MakeRunHost. RunControl may be null, so its uses here are tested first. Closing the
 * window and the Exit button both go through MayLeave, which asks before a run in progress is
 * ended.
 */
#include "ui/MainWindow.h"
#include "platform/Guarded.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "platform/Help.h"
#include "platform/PowerStatus.h"
#include "ui/LastRunNotice.h"
#include "testrun/RunControl.h"
#include "ui/Options.h"
#include "ui/InfoWindow.h"
#include "ui/BackgroundBox.h"
#include "ui/GaugeBox.h"
#include "ui/OptionBox.h"
#include "ui/PanelBox.h"
#include "ui/PictureBox.h"
#include "ui/Painting.h"

#include "QVbattery.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <exception>

TFMenu* FMenu = nullptr;

// A value other than these three gives no text, and ApplyPowerStatusTexts then leaves the label as
// it was.
std::optional<QString> MainsStatusText(uint8_t acLineStatus)
{
    switch (acLineStatus) {
    case 0: return LT("Offline");
    case 1: return LT("Online");
    case 255: return LT("Unknown");
    default: return std::nullopt;
    }
}

// The flag is a set of bits, but it is compared here as a number, so the higher bit wins: 9, high
// and charging, falls in 8 to 127 and reads as charging, and 6, low and critical, reads as
// critical. 255 has a meaning of its own and stays out of the no-battery range.
std::optional<QString> BatteryFlagText(uint8_t flag)
{
    if (flag == 1)
        return LT("High");
    // The band between low and high, so the label follows the charge down.
    if (flag == 0)
        return LT("Medium");
    if (flag == 2)
        return LT("Low");
    if (flag >= 4 && flag <= 7)
        return LT("Critical");
    if (flag >= 8 && flag <= 127)
        return LT("Charging");
    if (flag >= 128 && flag <= 254)
        return LT("NoBattery");
    if (flag == 255)
        return LT("UnknownStatus");
    return std::nullopt; // 3
}

QString EstimateNoteSentence()
{
    QString note = LT("EstimateNote");
    // An empty text has no first character to change.
    if (!note.isEmpty())
        note[0] = note[0].toUpper();
    return note;
}

QString MainWindowCaption(bool simulatedBattery)
{
    return simulatedBattery ? QStringLiteral("Quorvel (simulated battery)") : QStringLiteral("Quorvel");
}

TFMenu::TFMenu(bool simulatedBattery)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(MainWindowCaption(simulatedBattery));
    setFixedSize(417, 252);
    move(126, 108);
    setFont(WindowDefaultFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qvcolor::Window);
    setPalette(pal);
    setAutoFillBackground(true);
    // Without a focus policy the window itself might not get the keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);

    // Created first, so it lies beneath the widgets made after it, which share its area.
    Background = new TBackgroundBox(this);
    Background->setGeometry(0, 0, 417, 252);
    Banner = new TPictureBox(this);
    Banner->setGeometry(8, 8, 401, 49);
    StatusPanel = new TPanelBox(this);
    StatusPanel->setGeometry(8, 64, 400, 57);
    MainsLabel = MakeLabel(16, 72);
    MainsStatusLabel = MakeLabel(88, 72);
    BatteryLabel = MakeLabel(16, 96);
    BatteryStatusLabel = MakeLabel(88, 96);
    ElapsedLabel = MakeLabel(264, 72);
    TotalLabel = MakeLabel(264, 96);
    // Beside the elapsed label, its right edge a small gap before it.
    EndedLabel = MakeLabel(kEndedRight, 72);
    EndedLabel->hide();
    FirstGauge = new TGaugeBox(this, 0);
    FirstGauge->setGeometry(8, 128, 401, 25);
    SecondGauge = new TGaugeBox(this, 1);
    SecondGauge->setGeometry(8, 160, 401, 25);
    BeginOnUnplugBox = new TOptionBox(this, &BeginOnUnplug);
    BeginOnUnplugBox->setGeometry(8, 192, 20, 20);
    BeginOnUnplugBox->OnToggled = [this] {
        update();
        // Ticked: a run is armed; its checklist is measured and shown.
        if (BeginOnUnplug && RunControl)
            Guarded("arming a run", [] { RunControl->Arm(); });
    };
    BeginOnUnplugLabel = MakeLabel(32, 196);
    // Placed just below the base height of 252, so it comes into view only when UpdateFooter makes
    // the window taller.
    FooterLabel = MakeLabel(12, 252);
    FooterLabel->setFont(LabelFont(10));
    FooterLabel->setWordWrap(true);
    FooterLabel->hide();

    SaveTimer = new QTimer(this);
    // Qt's default coarse timer may be off by 5 percent, which is 1.5 s in 30 s.
    SaveTimer->setTimerType(Qt::PreciseTimer);
    SaveTimer->setInterval(MachineMs(30000));
    connect(SaveTimer, &QTimer::timeout, this, [this] { Guarded("save timer", [this] { SaveTimerTick(); }); });
    // Its intervals are the program's time: 2.5 s and the estimate's 10 s.
    Poll = new BatteryPoll(
        [this](const PollReading& reading) { Guarded("battery poll", [&] { ApplyPoll(reading); }); }, this,
        uint32_t(MachineMs(int(kPollIntervalMs))), uint32_t(MachineMs(int(kEstimateIntervalMs))));

    // Creation handler.
    TXKButtons& bar = Background->Buttons();
    // The order of adding gives the item numbers 0 to 3, by which RefreshTexts renews the
    // captions.
    bar.AddButton(8, 219, 77, 26, LT("ButtonInfo"));
    bar.Item(0).OnClick = [this] { ShowInformationWindow(); };
    bar.AddButton(96, 219, 77, 26, LT("ButtonOptions"));
    bar.Item(1).OnClick = [this] { ShowOptionsWindow(); };
    bar.AddButton(184, 219, 77, 26, LT("ButtonAbout"));
    bar.Item(2).OnClick = [this] { OpenAbout(); };
    bar.AddButton(332, 219, 77, 26, LT("ButtonExit"));
    bar.Item(3).OnClick = [this] { ExitProgram(); };
    RefreshTexts();
    LastTick = GetTickCount32();
    ElapsedTotal = 0;
    // Started last, so that a reading finds all widgets made and the tick set.
    Poll->Start();
}

TFMenu::~TFMenu()
{
    // No reading reaches the window while it is taken apart.
    Poll->Stop();
    if (FMenu == this)
        FMenu = nullptr;
}

TXKButtons& TFMenu::Buttons()
{
    return Background->Buttons();
}

QLabel* TFMenu::MakeLabel(int x, int y)
{
    auto* l = new QLabel(this);
    l->setFont(LabelFont(13));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qvcolor::Frame);
    l->setPalette(pal);
    l->setAutoFillBackground(false);
    l->move(x, y);
    // Takes no room until SetLabel gives it a text and a size.
    l->resize(0, 0);
    return l;
}

// The labels stand in no layout, so the size must follow the text here; otherwise a longer text
// would be cut at the old width.
void TFMenu::SetLabel(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

// The text is set first because the position depends on its width: the right edge stays at
// kEndedRight in any language. It is set for a hidden label too.
void TFMenu::ShowEnded(bool ended)
{
    SetLabel(EndedLabel, LT("RunEnded"));
    EndedLabel->move(kEndedRight - EndedLabel->width(), 72);
    EndedLabel->setVisible(ended);
}

void TFMenu::ApplyPowerStatusTexts()
{
    if (const auto t = MainsStatusText(PowerStatus.ACLineStatus))
        SetLabel(MainsStatusLabel, *t);
    if (const auto t = BatteryFlagText(PowerStatus.BatteryFlag))
        SetLabel(BatteryStatusLabel, *t);
}

void TFMenu::RefreshTexts()
{
    SetLabel(MainsLabel, LT("ACStatus"));
    SetLabel(BatteryLabel, LT("BatStatus"));
    // This and the next line also replace what ShowElapsed and ShowTotal last wrote, until those
    // are called again.
    SetLabel(ElapsedLabel, LT("ElapsedTime"));
    SetLabel(TotalLabel, LT("TotalTime"));
    TotalLabel->setToolTip(EstimateNoteSentence());
    // Asks isHidden and not isVisible, because a label counts as invisible while its window is not
    // shown, and the ended mark would then be lost.
    ShowEnded(!EndedLabel->isHidden());
    SetLabel(BeginOnUnplugLabel, LT("BeginTest"));
    UpdateFooter();
    TXKButtons& bar = Buttons();
    bar.Item(0).Caption = LT("ButtonInfo");
    bar.Item(1).Caption = LT("ButtonOptions");
    bar.Item(2).Caption = LT("ButtonAbout");
    bar.Item(3).Caption = LT("ButtonExit");
    ApplyPowerStatusTexts();
    repaint();
}

// Takes a reading at once instead of waiting for the poll, and treats it the same way; 0 stands in
// as the run number without a RunControl.
void TFMenu::PollBatteries()
{
    ApplyPoll(ReadPoll(RunControl ? RunControl->RunNumber() : 0, false));
}

void TFMenu::ApplyPoll(const PollReading& reading)
{
    BatteryInfo* slot = SystemInfo.BatterySlot;
    for (int n = 0; n < 2; ++n) {
        slot[n].Present = reading.Present[n];
        // An absent slot keeps its last Status; only Present tells that it is out of date.
        if (!slot[n].Present)
            continue;
        slot[n].Status = reading.Status[n];
        const int32_t r = reading.StatusResult[n];
        // Failed readings are logged only during a run, though their status has been stored all
        // the same.
        if (TestRunning && r != 0)
            LogBatteryError(n, r);
    }
    // Comes after the slots are filled, so that RunControl and the gauges work from the same
    // reading in SystemInfo.
    if (RunControl)
        RunControl->ConsumePoll(reading);
    FirstGauge->repaint();
    SecondGauge->repaint();
}

void TFMenu::keyPressEvent(QKeyEvent* e)
{
    // F3, F7 and F8 act only with Shift; pressed alone they are swallowed without effect. F1 needs
    // no modifier, and other keys go to the base class.
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    Guarded("key", [&] {
        switch (e->key()) {
        case Qt::Key_F1:
            OpenHelp();
            break;
        case Qt::Key_F3:
            if (shift)
                StartTestRunByHand();
            break;
        case Qt::Key_F7:
            if (shift)
                ForceBatteryCharge();
            break;
        case Qt::Key_F8:
            if (shift)
                ForceBatteryDischarge();
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
        }
    });
}

namespace {

// A run that started leaves no notice about an older run open.
void CloseNoticesOnStart(bool wasRunning)
{
    // Only a change from not running to running closes the notices, so a start that did not come
    // about leaves them on the screen.
    if (!wasRunning && TestRunning)
        CloseRunNotices();
}

} // namespace

void TFMenu::StartTestRunByHand()
{
    // Must be read before StartByHand, which may change TestRunning; PowerStatusChanged does the
    // same around its own call.
    const bool running = TestRunning;
    if (RunControl)
        RunControl->StartByHand();
    CloseNoticesOnStart(running);
}

// The library's results are ignored.
void TFMenu::ForceBatteryCharge()
{
    QV_SetBatteryCharge(0);
    QV_SetBatteryCharge(1);
}

void TFMenu::ForceBatteryDischarge()
{
    QV_SetBatteryDischarge(0);
    QV_SetBatteryDischarge(1);
}

void TFMenu::PowerStatusChanged()
{
    // 1: the power status read anew; 2: the labels; 3-4: start or stop;
    // 5: repainted at once.  (The refusal of suspend is the inhibitor lock's.)
    if (RunControl)
        RunControl->ReadPower();
    else
        PowerStatus = ReadPowerStatus();
    ApplyPowerStatusTexts();
    const bool running = TestRunning;
    if (RunControl)
        RunControl->PowerStatusChanged();
    CloseNoticesOnStart(running);
    repaint();
    FirstGauge->repaint();
}

void TFMenu::SaveTimerTick()
{
    if (RunControl)
        RunControl->SaveTick();
}

void TFMenu::LogBatteryError(int slot, int32_t result)
{
    if (RunControl)
        RunControl->LogBatteryError(slot, result);
}

void TFMenu::ShowChecklist(const std::vector<ChecklistItem>& items)
{
    // A copy is kept so that RefreshTexts can build the footer again in another language.
    Checklist = items;
    UpdateFooter();
}

// Puts the stop rules and the checklist's outcome into the footer and fits the window to it. With
// neither to show, the window goes back to its base height.
void TFMenu::UpdateFooter()
{
    QStringList lines;
    if (RunControl) {
        const RunRules& r = RunControl->Rules();
        // Hours and minutes, with leftover seconds dropped: 3900000 ms is 65 minutes and gives
        // "1:05".
        const auto hm = [](uint32_t ms) {
            const uint32_t minutes = ms / 60000;
            return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
        };
        // Both limits together have a sentence of their own, so this case must be tested before
        // the single ones.
        if (r.StopAtPercent && r.StopAfterMs)
            lines << LT("RuleStopBoth").arg(*r.StopAtPercent).arg(hm(*r.StopAfterMs));
        else if (r.StopAtPercent)
            lines << LT("RuleStopAt").arg(*r.StopAtPercent);
        else if (r.StopAfterMs)
            lines << LT("RuleStopAfter").arg(hm(*r.StopAfterMs));
    }
    if (Checklist && !Checklist->empty()) {
        QStringList warned;
        // Only items that are not Ok are listed, one to a line; if there are none, a single line
        // gives the number of items checked.
        for (const ChecklistItem& item : *Checklist)
            if (!item.Ok)
                warned << QString::fromStdString(item.Name).replace(QLatin1Char('_'), QLatin1Char(' ')) +
                              QStringLiteral(": ") + PrintableText(QString::fromStdString(item.Value));
        lines << (warned.isEmpty() ? LT("ChecklistOk").arg(Checklist->size())
                                   : LT("ChecklistWarn").arg(warned.size()).arg(Checklist->size()) +
                                         QStringLiteral("\n") + warned.join(QLatin1Char('\n')));
    }
    int height = 252;
    if (lines.isEmpty()) {
        FooterLabel->hide();
    } else {
        FooterLabel->setFixedWidth(393);
        FooterLabel->setText(lines.join(QLatin1Char('\n')));
        // The wrapped height depends on the width, 393 being 417 less 12 on each side. A footer 30
        // pixels high makes the window 252 + 30 + 8 = 290 high.
        FooterLabel->setFixedHeight(FooterLabel->heightForWidth(393));
        FooterLabel->show();
        height = 252 + FooterLabel->height() + 8;
    }
    setFixedSize(417, height);
    // The background must grow along, or the part behind the footer would stay uncovered.
    Background->setGeometry(0, 0, 417, height);
}

// The callbacks hold this window and a pointer to its LastTick, so the window must outlive their
// use. The labels are repainted, not just updated, so that a new text shows without waiting for
// the event loop.
RunHost TFMenu::MakeRunHost()
{
    RunHost h;
    h.ShowElapsed = [this](const QString& text) {
        SetLabel(ElapsedLabel, text);
        ElapsedLabel->repaint();
    };
    h.ShowTotal = [this](const QString& text) {
        SetLabel(TotalLabel, text);
        TotalLabel->repaint();
    };
    h.ShowEnded = [this](bool ended) {
        ShowEnded(ended);
        EndedLabel->repaint();
    };
    h.EnableSaveTimer = [this](bool on) {
        if (on)
            SaveTimer->start();
        else
            SaveTimer->stop();
    };
    h.Notify = [this](const QString& text) {
        // Modeless, so the run goes on while the message is open. The box is not in the list of
        // run notices, and CloseRunNotices leaves it alone.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    // The end's notice takes the place of any older one.
    h.RunEndNotice = [this](const QString& text, const QString& folder) {
        // Has to come before the new notice, which would otherwise be closed along with the old
        // ones.
        CloseRunNotices();
        ShowRunNotice(this, text, folder);
    };
    h.ShowChecklist = [this](const std::vector<ChecklistItem>& items) { ShowChecklist(items); };
    h.LastTick = &LastTick;
    h.PollRun = [this](uint32_t run) { Poll->SetRun(run); };
    h.WriteLater = [this](std::function<void()> write) { Poll->HandOver(std::move(write)); };
    h.SettleWrites = [this] { Poll->Settle(); };
    return h;
}

void TFMenu::closeEvent(QCloseEvent* e)
{
    // Closing the main window ends the program, also while the render
    // window is open; a run in progress then stops with reason "exit" once
    // the user says so.
    if (!MayLeave()) {
        e->ignore();
        return;
    }
    e->accept();
    QApplication::quit();
}

bool TFMenu::MayLeave()
{
    if (!TestRunning)
        return true;
    // ConfirmStopRun, when set, answers in place of the message box. No is the default button, so
    // pressing Enter keeps the run going.
    const bool stop = ConfirmStopRun ? ConfirmStopRun()
                                     : QMessageBox::question(this, QStringLiteral("Quorvel"), LT("StopRunQuestion"),
                                                             QMessageBox::Yes | QMessageBox::No,
                                                             QMessageBox::No) == QMessageBox::Yes;
    // Stopped before the quit, whose closing of the windows asks nothing more.
    if (stop && RunControl)
        RunControl->Stop(StopReason::Exit);
    return stop;
}

// The information window, modally: returns when the window is closed.
void TFMenu::ShowInformationWindow()
{
    // Without an information window the button does nothing.
    if (FInfo)
        FInfo->exec();
}

void TFMenu::ShowOptionsWindow()
{
    if (FOptions)
        FOptions->exec();
}

void TFMenu::OpenAbout()
{
    OpenHelp();
}

void TFMenu::ExitProgram()
{
    // MayLeave has already stopped the run when it agrees, so the quit does not bring up the
    // question a second time.
    if (MayLeave())
        QApplication::quit();
}
