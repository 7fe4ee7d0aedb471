// The main window: mains and battery state, elapsed and total time, one
// gauge per battery, the "begin test when disconnecting AC" option and the
// Info, Options, About and Exit buttons.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "testrun/RunControl.h"

class QLabel;
class QTimer;
class TBackgroundBox;
class TGaugeBox;
class TOptionBox;
class TPanelBox;
class TPictureBox;
class TXKButtons;

class TFMenu : public QWidget {
    Q_OBJECT
public:
    // simulatedBattery: the caption says the readings are simulated.
    explicit TFMenu(bool simulatedBattery = false);
    ~TFMenu() override;

    // Every language-dependent text in place, then a repaint.
    void RefreshTexts();
    // The mark that the last run ended, in the panel left of the elapsed
    // label (the time labels keep the design's texts and fit the panel).
    void ShowEnded(bool ended);
    // Below the buttons, the window grown to hold it: the runs' stop rule
    // (--stop-at, --stop-after) and the checklist as it stood when the run
    // was armed or started; nothing (the design's size) without either.
    void ShowChecklist(const std::vector<ChecklistItem>& items);
    void UpdateFooter();
    // The mains and battery labels from PowerStatus (values that match no
    // row leave a label as it is).
    void ApplyPowerStatusTexts();

    // The battery poll's reading (Poll, 2.5 s): presence and status of both
    // bays, a failed status during a run logged, the run's part
    // (TRunControl::ConsumePoll), then both gauges repainted.
    void ApplyPoll(const PollReading& reading);
    // A poll now, on this thread (a reading taken here, then ApplyPoll).
    void PollBatteries();

    // --- The test run's handlers (they call the run control) ---------------
    // Shift+F3 with no run in progress: create the render window, start the
    // render, load and clock threads, zero the counters, enable the save
    // timer, take a run folder and a new RunLog; during a run that started
    // on mains: stop it.
    void StartTestRunByHand();
    // Shift+F7: ask both batteries to charge (QV_SetBatteryCharge 0, 1).
    void ForceBatteryCharge();
    // Shift+F8: ask both batteries to discharge (QV_SetBatteryDischarge 0, 1).
    void ForceBatteryDischarge();
    // A change of the power state: re-read PowerStatus, update the labels,
    // start a run on unplugging (BeginOnUnplug), stop one when mains return.
    void PowerStatusChanged();
    // SaveTimer (30 s, enabled during a run): save the report and the graph.
    void SaveTimerTick();
    // During a run, a failed status query of the poll becomes a log line
    // "[Bat #n] <error text>".
    void LogBatteryError(int slot, int32_t result);
    // What the run control shows and switches in this window (the elapsed
    // and total labels, SaveTimer, modeless messages, LastTick).
    RunHost MakeRunHost();
    // Info button: show the system information window modally.
    void ShowInformationWindow();

    // Button actions.
    void ShowOptionsWindow();
    void OpenAbout();
    // Exit: during a run, only when the user agrees to stop it.
    void ExitProgram();
    // Whether the program may be left now: true without a run, else the
    // user's answer to "A test run is in progress. Stop it and exit?"; on
    // yes the run is stopped here (reason "exit").
    bool MayLeave();
    // The question's answer in place of the message box (tests).
    std::function<bool()> ConfirmStopRun;

    uint32_t LastTick = 0; // tick count of the last clock update

    // Controls.
    TBackgroundBox* Background = nullptr;   // background and button bar
    TPictureBox* Banner = nullptr;          // banner
    TPanelBox* StatusPanel = nullptr;       // status panel
    QLabel* MainsLabel = nullptr;           // "AC Status:"
    QLabel* MainsStatusLabel = nullptr;     // mains status
    QLabel* BatteryLabel = nullptr;         // "Bat Status:"
    QLabel* BatteryStatusLabel = nullptr;   // battery status
    QLabel* ElapsedLabel = nullptr;         // elapsed time
    QLabel* TotalLabel = nullptr;           // total time, the estimate's note as its tip
    QLabel* FooterLabel = nullptr;          // the stop rule and the checklist, under the buttons
    std::optional<std::vector<ChecklistItem>> Checklist;
    QLabel* EndedLabel = nullptr;           // "(ended)" once a run ended, right edge at kEndedRight
    TGaugeBox* FirstGauge = nullptr;        // gauge of slot 0
    TGaugeBox* SecondGauge = nullptr;       // gauge of slot 1
    TOptionBox* BeginOnUnplugBox = nullptr; // bound to BeginOnUnplug
    QLabel* BeginOnUnplugLabel = nullptr;   // "Begin test when disconnecting AC"
    QTimer* SaveTimer = nullptr;            // periodic saving, off at creation
    BatteryPoll* Poll = nullptr;            // battery polling, 2500 ms, its own thread

    TXKButtons& Buttons();

    // Where the ended mark ends: 6 pixels before the elapsed label.
    static constexpr int kEndedRight = 258;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* MakeLabel(int x, int y);
    void SetLabel(QLabel* label, const QString& text);
};

extern TFMenu* FMenu;

// The texts of the mains and battery labels for a power status;
// nullopt leaves the label as it is.  BatteryFlag 0 (34 % to 66 %, not
// charging) is the medium band, so the label follows every reading.
std::optional<QString> MainsStatusText(uint8_t acLineStatus);
std::optional<QString> BatteryFlagText(uint8_t batteryFlag);

// What the total label's estimate is ("Estimate as if the run began at
// 100 %"), its tip; the render window's overlay writes the same note.
QString EstimateNoteSentence();

// The main window's caption.
QString MainWindowCaption(bool simulatedBattery);
