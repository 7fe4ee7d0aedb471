// The main, options and splash windows built directly (no start-up run):
// layout, pixels that matter, option box, hover, language switch.
#include "UiTestSupport.h"

#include "FixtureTree.h"

#include "core/TimeText.h"
#include "core/qvVars.h"
#include "lang/Config.h"
#include "lang/LanguageTexts.h"
#include "ui/Options.h"
#include "ui/BackgroundBox.h"
#include "ui/GaugeBox.h"
#include "ui/OptionBox.h"
#include "ui/PaintBox.h"
#include "ui/PanelBox.h"
#include "ui/PictureBox.h"
#include "ui/ProgressBox.h"
#include "ui/Painting.h"
#include "ui/Splash.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace uitest;

namespace {

// Builds real widgets, drives them with synthetic mouse events or direct calls, and reads back
// geometry, label texts and grabbed pixels. State passes through program-wide variables:
// PowerStatus, BeginOnUnplug, the loaded texts, the chosen load, and the FMenu and FOptions
// pointers. The MainWindow fixture fills these before it creates the window, because the labels
// already show matching texts right after construction. Tests that open the options window first
// enter a temporary data folder, since picks there are written to Data/qv2003.ini. The variables
// outlive a single test, so a test sets or restores what it depends on.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor BarColour(0x00, 0x99, 0xFF);

// A data folder with a small language file in a temporary current
// directory; the previous directory comes back at the end.
class DataFolder {
public:
    // The sections stand in the order English, Deutsch, alpha, which is not the sorted order, so
    // the list test can tell sorting from file order. English has a single key, so going back to
    // English also relies on the built-in texts for the keys it lacks.
    DataFolder()
    {
        // Has to be read before setCurrent below, or the destructor would lead back into the
        // temporary folder.
        previous_ = QDir::currentPath();
        QDir(dir_.path()).mkpath(QStringLiteral("Data"));
        QFile f(dir_.path() + QStringLiteral("/Data/language.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal for the About text is split after \x9C because a hex escape takes in every
        // hex digit that follows, and the "be" of "ber" would become part of it. Adjacent literals
        // are joined again after the escapes are read.
        f.write("[English]\n"
                "ACStatus=AC Status:\n"
                "\n"
                "[Deutsch]\n"
                "ACStatus=Netzstatus:\n"
                "BatStatus=Akkustatus:\n"
                "ElapsedTime=Vergangen:\n"
                "TotalTime=Gesamt:\n"
                "BeginTest=Test beim Trennen vom Netz beginnen\n"
                "Online=Verbunden\n"
                "Offline=Getrennt\n"
                "High=Hoch\n"
                "ButtonInfo=Info\xC2\xAD\n" // differs from English
                "ButtonOptions=Optionen\n"
                "ButtonAbout=\xC3\x9C" "ber\n"
                "ButtonExit=Beenden\n"
                "ButtonOk=OK!\n"
                "Language=Sprache\n"
                "LoadLight=Leicht (Standbild)\n"
                "Unavailable=Akku fehlt\n"
                "\n"
                "[alpha]\n"
                "ACStatus=a\n");
        // Closing flushes the buffered text to disk, so code that opens the file by name finds it
        // complete.
        f.close();
        QDir::setCurrent(dir_.path());
    }
    // The body runs before the members are destroyed, so the process has left the temporary
    // directory by the time QTemporaryDir removes it.
    ~DataFolder() { QDir::setCurrent(previous_); }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Every text of the main window, in a fixed order.
QStringList MainWindowTexts(TFMenu& m)
{
    QStringList t;
    for (QLabel* l : {m.MainsLabel, m.MainsStatusLabel, m.BatteryLabel, m.BatteryStatusLabel, m.ElapsedLabel, m.TotalLabel, m.BeginOnUnplugLabel})
        t << l->text();
    // The captions follow the seven labels. The expected list of the language switch test is
    // written in this order, so a label added above shifts its entries.
    for (int i = 0; i < m.Buttons().Count(); ++i)
        t << m.Buttons().Item(i).Caption;
    return t;
}

class MainWindow : public ::testing::Test {
protected:
    // Texts and power status come before the TFMenu, whose labels are filled at creation. Mains 1
    // and flag 1 give "Online" and "High", the starting point the tests on unmatched values count
    // on.
    void SetUp() override
    {
        LoadDefaultTexts();
        BeginOnUnplug = 0;
        // Value initialisation clears what an earlier test left in the other fields.
        PowerStatus = QVPowerStatus{};
        PowerStatus.ACLineStatus = 1;
        PowerStatus.BatteryFlag = 1;
        menu_ = std::make_unique<TFMenu>(false);
        // FMenu is a plain pointer to the window that menu_ owns; TearDown clears it along with
        // the window.
        FMenu = menu_.get();
        for (TGaugeBox* g : {menu_->FirstGauge, menu_->SecondGauge}) {
            // The sources capture the fixture and read its arrays at call time, so the gauges
            // depend on the fixture staying alive. TearDown destroys the window before the arrays
            // go.
            g->PercentSource = [this](int n) { return percent_[n]; };
            g->PresentSource = [this](int n) { return present_[n]; };
        }
    }
    void TearDown() override
    {
        menu_.reset();
        FMenu = nullptr;
        // Some tests load German, Russian or another language; this keeps it from reaching the
        // next test.
        LoadDefaultTexts();
    }

    std::unique_ptr<TFMenu> menu_;
    // Indexed by the slot number that a gauge passes to its source: slot 0 is present at 50 %,
    // slot 1 is absent at 0 %.
    uint8_t percent_[2] = {50, 0};
    bool present_[2] = {true, false};
};

TEST_F(MainWindow, LayoutOfTheWindow)
{
    TFMenu& m = *menu_;
    EXPECT_EQ(m.size(), QSize(417, 252));
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Quorvel"));
    EXPECT_EQ(MainWindowCaption(true), QStringLiteral("Quorvel (simulated battery)"));
    EXPECT_EQ(m.Background->geometry(), QRect(0, 0, 417, 252));
    EXPECT_EQ(m.Banner->geometry(), QRect(8, 8, 401, 49));
    EXPECT_EQ(m.StatusPanel->geometry(), QRect(8, 64, 400, 57));
    EXPECT_EQ(m.FirstGauge->geometry(), QRect(8, 128, 401, 25));
    EXPECT_EQ(m.SecondGauge->geometry(), QRect(8, 160, 401, 25));
    EXPECT_EQ(m.BeginOnUnplugBox->geometry(), QRect(8, 192, 20, 20));
    const std::pair<QLabel*, QPoint> labels[] = {
        {m.MainsLabel, {16, 72}}, {m.MainsStatusLabel, {88, 72}}, {m.BatteryLabel, {16, 96}}, {m.BatteryStatusLabel, {88, 96}},
        {m.ElapsedLabel, {264, 72}}, {m.TotalLabel, {264, 96}}, {m.BeginOnUnplugLabel, {32, 196}}};
    for (const auto& [label, at] : labels) {
        EXPECT_EQ(label->pos(), at) << label->text().toStdString();
        EXPECT_EQ(label->font().pixelSize(), 13);
        // Sized to the text.
        const QFontMetrics fm(label->font());
        EXPECT_GE(label->width(), fm.horizontalAdvance(label->text()));
        // The upper bound catches labels with a fixed, generous width; four pixels are allowed
        // beyond the measured text.
        EXPECT_LE(label->width(), fm.horizontalAdvance(label->text()) + 4);
    }
    // The first three buttons stand 88 apart, 77 of width and 11 of gap. The last one ends at 332
    // + 77 = 409, level with the right edge of the banner and gauges (8 + 401).
    const int lefts[4] = {8, 96, 184, 332};
    // Fatal on a mismatch, so the loop does not ask for a button that is not there.
    ASSERT_EQ(m.Buttons().Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const ButtonItem& b = m.Buttons().Item(i);
        EXPECT_EQ(QRect(b.Left, b.Top, b.Width, b.Height), QRect(lefts[i], 219, 77, 26));
        EXPECT_TRUE(static_cast<bool>(b.OnClick));
    }
    EXPECT_EQ(m.Poll->IntervalMs(), 2500u);
    // A new window is already polling, while its save timer has an interval set but has not been
    // started.
    EXPECT_TRUE(m.Poll->Running());
    EXPECT_EQ(m.SaveTimer->interval(), 30000);
    EXPECT_FALSE(m.SaveTimer->isActive());
    EXPECT_EQ(ElapsedTotal, 0u);
}

TEST_F(MainWindow, GrabShowsPanelsGaugesAndBackground)
{
    const QImage img = Grab(menu_.get());
    // Status panel frame corner pixels (box at 8, 64, 400 x 57).
    EXPECT_EQ(Hex(At(img, 8 + 2, 64 + 2)), Hex(White));
    // The frame line lies two pixels inside the box: the last column of a 400 wide box is 399,
    // less 2 is 397, and the last row of 57 is 56, less 2 is 54.
    EXPECT_EQ(Hex(At(img, 8 + 397, 64 + 2)), Hex(White));
    EXPECT_EQ(Hex(At(img, 8 + 2, 64 + 54)), Hex(White));
    // One pixel further out the window's stripes show. The tile repeats after four rows, so row 65
    // has the colour of tile row 1.
    EXPECT_EQ(Hex(At(img, 8 + 1, 64 + 1)), Hex(BackgroundTileRow(65 % 4)));
    // Gauge of slot 0 at 50 %: bar columns 3..198 of the box.
    EXPECT_EQ(Hex(At(img, 8 + 198, 128 + 3)), Hex(BarColour));
    // Together with the check above this pins both sides of the bar's end: column 198 is filled
    // and 199 is not, so a bar one pixel too long or too short fails.
    EXPECT_NE(Hex(At(img, 8 + 199, 128 + 3)), Hex(BarColour));
    // Slot 1 absent at 0 %: no bar.
    EXPECT_NE(Hex(At(img, 8 + 3, 160 + 3)), Hex(BarColour));
    // Right of every control: the striped background, top to bottom.
    for (int y = 0; y < 252; ++y)
        ASSERT_EQ(Hex(At(img, 412, y)), Hex(BackgroundTileRow(y % 4))) << y;
    // The buttons' frames.
    for (int left : {8, 96, 184, 332})
        EXPECT_EQ(Hex(At(img, left + 1, 219 + 10)), Hex(White)) << left;
}

TEST_F(MainWindow, OptionBoxClickTogglesAndTwiceRestores)
{
    menu_->show();
    // Waits until the window is really on screen before any click is sent; going on without it
    // would make later failures misleading.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_.get()));
    // Kept whole, so that the comparison after the second click covers the full box and not just
    // sampled pixels.
    const QImage before = Grab(menu_->BeginOnUnplugBox);
    QTest::mouseClick(menu_->BeginOnUnplugBox, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(BeginOnUnplug, 1);
    const QImage on = Grab(menu_->BeginOnUnplugBox);
    EXPECT_EQ(Hex(At(on, 3, 3)), Hex(White));
    // The fill is sampled beside the tick, the next check hits the tick itself; a box that was
    // filled but had no tick would pass this one and fail that one.
    EXPECT_EQ(Hex(At(on, 13, 14)), Hex(BarColour));
    EXPECT_EQ(Hex(At(on, 9, 13)), Hex(White)) << "the tick's corner";
    QTest::mouseClick(menu_->BeginOnUnplugBox, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(BeginOnUnplug, 0);
    EXPECT_EQ(Grab(menu_->BeginOnUnplugBox), before);
    // The label next to it reacts to nothing.
    QTest::mouseClick(menu_->BeginOnUnplugLabel, Qt::LeftButton);
    EXPECT_EQ(BeginOnUnplug, 0);
}

// Ticked and unticked differ plainly, not by a faint fill alone: well
// inside the square, a white tick stands where the unticked box shows the
// window's stripes, and the fill around it is the bar colour.
TEST_F(MainWindow, TickedAndUntickedOptionBoxDifferPlainly)
{
    menu_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_.get()));
    // Set directly, without a click: the box takes its state from BeginOnUnplug when it is
    // painted, and each Grab paints it anew.
    BeginOnUnplug = 0;
    const QImage off = Grab(menu_->BeginOnUnplugBox);
    BeginOnUnplug = 1;
    const QImage on = Grab(menu_->BeginOnUnplugBox);
    BeginOnUnplug = 0;
    ASSERT_EQ(on.size(), QSize(20, 20));
    // Counters over the 10 x 10 pixels from 5 to 14 in both directions, well clear of the frame. A
    // comparison adds 1 when it holds.
    int white = 0, bar = 0, sharp = 0;
    for (int y = 5; y <= 14; ++y)
        for (int x = 5; x <= 14; ++x) {
            const QColor a = At(on, x, y), b = At(off, x, y);
            // With no white in the unticked square, the white counted in the ticked one can come
            // from the tick alone.
            EXPECT_NE(Hex(b), Hex(White)) << "unticked " << x << "," << y;
            white += a == White;
            bar += a == BarColour;
            // A white pixel over the window's blue: every channel apart by
            // more than half its range, at least one of them.
            sharp += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                               std::abs(a.blue() - b.blue())}) > 128;
        }
    // A fifth of the 100 pixels at the least, so a tick thinned to a few dots fails.
    EXPECT_GE(white, 20);
    // A sum of 100 leaves no room for blended edge pixels: a smoothed tick would bring in colours
    // between white and the fill.
    EXPECT_EQ(white + bar, 100) << "only the skin's colours inside the square";
    // The counts agree when the tick's pixels stand out from the stripes by more than 128 in some
    // channel and those of the fill do not.
    EXPECT_EQ(sharp, white);
}

TEST_F(MainWindow, PointerOverAButtonShowsHover)
{
    menu_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_.get()));
    // Through the window (the widget overload warps the pointer, which a
    // Wayland client may not do).
    QTest::mouseMove(menu_->windowHandle(), menu_->Background->mapTo(menu_.get(), QPoint(100 + 30, 219 + 13)));
    // The move has to be handled before the grab, or the button would still be painted in its
    // normal state.
    QApplication::processEvents();
    const QImage img = Grab(menu_.get());
    EXPECT_EQ(Hex(At(img, 96 + 3, 219 + 3)), Hex(qvbutton::HoverFill));
    // The neighbour is checked too, so that a hover state applied to the whole row of buttons
    // would fail.
    EXPECT_EQ(Hex(At(img, 8 + 3, 219 + 3)), Hex(qvbutton::NormalFill));
}

TEST_F(MainWindow, PressAndReleaseRunTheButtonAction)
{
    menu_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_.get()));
    int runs = 0;
    // Replaces the button's real action with a counter, so the click has no effect beyond the
    // number checked below.
    menu_->Buttons().Item(0).OnClick = [&] { ++runs; };
    QTest::mousePress(menu_->Background, Qt::LeftButton, Qt::NoModifier, QPoint(40, 230));
    // Grabbed between press and release, the one moment at which the pressed fill can be seen.
    EXPECT_EQ(Hex(At(Grab(menu_.get()), 8 + 3, 219 + 3)), Hex(qvbutton::PressedFill));
    QTest::mouseRelease(menu_->Background, Qt::LeftButton, Qt::NoModifier, QPoint(40, 230));
    EXPECT_EQ(runs, 1);
    // Released elsewhere: nothing.
    QTest::mousePress(menu_->Background, Qt::RightButton, Qt::NoModifier, QPoint(40, 230));
    QTest::mouseRelease(menu_->Background, Qt::RightButton, Qt::NoModifier, QPoint(250, 230));
    EXPECT_EQ(runs, 1);
}

// One row of the table: the two raw power values and the text keys they should give. A null
// batteryKey means the same as a null mainsKey, that the value has no text.
struct PowerTextCase {
    uint8_t ac;
    uint8_t flag;
    const char* mainsKey; // nullptr: unchanged
    const char* batteryKey;
};

// GoogleTest finds this by name and uses it to print a failing case. The casts matter because a
// uint8_t would be written to the stream as a character.
void PrintTo(const PowerTextCase& c, std::ostream* os) { *os << "mains " << int(c.ac) << ", flag " << int(c.flag); }

class PowerTexts : public ::testing::TestWithParam<PowerTextCase> {};

TEST_P(PowerTexts, MappingOfMainsAndBatteryFlag)
{
    LoadDefaultTexts();
    const PowerTextCase c = GetParam();
    const auto mains = MainsStatusText(c.ac);
    const auto battery = BatteryFlagText(c.flag);
    // The presence checks are fatal, since reading an empty optional further down would be
    // undefined behaviour.
    ASSERT_EQ(mains.has_value(), c.mainsKey != nullptr);
    ASSERT_EQ(battery.has_value(), c.batteryKey != nullptr);
    if (c.mainsKey) {
        EXPECT_EQ(*mains, LT(c.mainsKey));
    }
    if (c.batteryKey) {
        EXPECT_EQ(*battery, LT(c.batteryKey));
    }
}

// The rows fix the precedence of the flag. 255 is taken as a whole value, then 128 wins (254 gives
// NoBattery), then 8 (9 and 127 give Charging), then 4 (7 gives Critical). Below that the match is
// exact: 0, 1 and 2 have texts, while 3, which is 1 + 2, has none. For mains just 0, 1 and 255 are
// mapped, so 2 and 254 yield nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PowerTexts,
    ::testing::Values(PowerTextCase{0, 1, "Offline", "High"}, PowerTextCase{1, 2, "Online", "Low"},
                      PowerTextCase{255, 4, "Unknown", "Critical"}, PowerTextCase{2, 7, nullptr, "Critical"},
                      PowerTextCase{254, 8, nullptr, "Charging"}, PowerTextCase{1, 9, "Online", "Charging"},
                      PowerTextCase{1, 127, "Online", "Charging"}, PowerTextCase{1, 128, "Online", "NoBattery"},
                      PowerTextCase{1, 254, "Online", "NoBattery"}, PowerTextCase{1, 255, "Online", "UnknownStatus"},
                      PowerTextCase{1, 0, "Online", "Medium"}, PowerTextCase{1, 3, "Online", nullptr}));

TEST_F(MainWindow, UnmatchedPowerValuesLeaveTheLabels)
{
    EXPECT_EQ(menu_->MainsStatusLabel->text(), LT("Online"));
    EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT("High"));
    // Neither 7 nor flag 3 has a text, so even a full refresh has to keep what the labels show.
    PowerStatus.ACLineStatus = 7;
    PowerStatus.BatteryFlag = 3;
    menu_->RefreshTexts();
    EXPECT_EQ(menu_->MainsStatusLabel->text(), LT("Online"));
    EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT("High"));
    // The two labels are independent: mains 0 has a text and moves its label to "Offline", while
    // flag 3 still leaves the battery label at "High".
    PowerStatus.ACLineStatus = 0;
    PowerStatus.BatteryFlag = 3;
    menu_->ApplyPowerStatusTexts();
    EXPECT_EQ(menu_->MainsStatusLabel->text(), LT("Offline"));
    EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT("High"));
}

// The battery label follows the charge at every reading of the power
// status, down through every band: at 34 % it no longer says "High".
TEST_F(MainWindow, TheBatteryLabelFollowsEveryReading)
{
    qvtest::FixtureTree tree({qvtest::Mains(false), qvtest::LaptopBat0()});
    // Read ahead of tree.Use(), because the test puts this value back at its end.
    const QByteArray oldRoot = qgetenv("QVBATTERY_POWER_SUPPLY_DIR");
    tree.Use();
    // The expected bands, stated apart from the program's own code: 67 to 100 High, 34 to 66
    // Medium, 5 to 33 Low and 0 to 4 Critical.
    const auto band = [](int percent) {
        if (percent > 66)
            return "High";
        if (percent >= 34)
            return "Medium";
        if (percent >= 5)
            return "Low";
        return "Critical";
    };
    // energy_full 48 Wh: 480 mWh a percent.
    for (int percent = 100; percent >= 0; --percent) {
        SCOPED_TRACE(percent);
        // energy_now is in microwatt-hours, so a percent is 480000: 34 % is written as 16320000
        // out of 48000000.
        tree.Set("BAT0", "energy_now", std::to_string(percent * 480000));
        tree.Set("BAT0", "capacity", std::to_string(percent));
        menu_->PowerStatusChanged();
        // Confirms that the reading took in the fixture's value before the label is judged. It is
        // fatal, as a wrong percentage would make the remaining steps meaningless.
        ASSERT_EQ(PowerStatus.BatteryLifePercent, percent);
        EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT(band(percent)));
    }
    // Charging again from 34 %: the charging text, then the band once it stops.
    tree.Set("BAT0", "energy_now", std::to_string(34 * 480000));
    tree.Set("BAT0", "status", "Charging");
    menu_->PowerStatusChanged();
    EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT("Charging"));
    tree.Set("BAT0", "status", "Discharging");
    menu_->PowerStatusChanged();
    // The capacity file still holds 0 from the last pass of the loop, so "Medium" also shows that
    // the charge comes from energy_now. 34 is the lowest percentage of that band.
    EXPECT_EQ(menu_->BatteryStatusLabel->text(), LT("Medium"));
    qputenv("QVBATTERY_POWER_SUPPLY_DIR", oldRoot);
}

// The texts of the status panel fit inside its frame in every language,
// with the longest each label can show (10 hours elapsed, a two-digit hour
// estimate, the ended mark, every mains and battery text), none over
// another, and the design's labels at their places.
TEST_F(MainWindow, PanelTextsFitInEveryLanguage)
{
    TFMenu& m = *menu_;
    // The host's functions write to the window's labels, so the long texts can be shown without a
    // run of ten hours.
    const RunHost host = m.MakeRunHost();
    // Takes the three outer pixels off the panel on each side, which leaves 394 x 51 at (11, 67)
    // for the texts.
    const QRect inside = m.StatusPanel->geometry().adjusted(3, 3, -3, -3);
    // Measures the text itself and not the label, so a label that is too narrow cannot hide a text
    // that runs too far.
    const auto textRect = [](const QLabel* l) {
        const QFontMetrics fm(l->font());
        return QRect(l->pos(), QSize(fm.horizontalAdvance(l->text()), fm.height()));
    };
    for (const char* language : {"English", "German", "Russian"}) {
        SCOPED_TRACE(language);
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(language));
        m.RefreshTexts();
        host.ShowElapsed(LT("ElapsedTime") + TimeText(10u * 3600000u));
        // 99:59:59 is 359999000 ms, which fits an unsigned 32-bit value.
        host.ShowTotal(LT("TotalTime") + TimeText(99u * 3600000u + 59u * 60000u + 59000u));
        host.ShowEnded(true);
        // isHidden reports the label's own setting. isVisible would be false here in any case,
        // because the window itself is not shown.
        ASSERT_FALSE(m.EndedLabel->isHidden());
        EXPECT_EQ(m.EndedLabel->text(), LT("RunEnded"));
        // QRect::right() is the last column inside the rectangle, so one is added to get the edge.
        EXPECT_EQ(m.EndedLabel->geometry().right() + 1, TFMenu::kEndedRight);
        EXPECT_EQ(m.ElapsedLabel->pos(), QPoint(264, 72));
        EXPECT_EQ(m.TotalLabel->pos(), QPoint(264, 96));
        EXPECT_FALSE(m.TotalLabel->toolTip().isEmpty());
        for (const uint8_t ac : {0, 1, 255}) {
            // One flag for each of the seven battery texts, which with the three mains texts makes
            // 21 combinations per language.
            for (const uint8_t flag : {0, 1, 2, 4, 8, 128, 255}) {
                PowerStatus.ACLineStatus = ac;
                PowerStatus.BatteryFlag = flag;
                m.ApplyPowerStatusTexts();
                const std::vector<QLabel*> labels = {m.MainsLabel,   m.MainsStatusLabel, m.BatteryLabel,
                                                     m.BatteryStatusLabel, m.ElapsedLabel, m.TotalLabel,
                                                     m.EndedLabel};
                for (size_t i = 0; i < labels.size(); ++i) {
                    const QRect r = textRect(labels[i]);
                    EXPECT_TRUE(inside.contains(r)) << qPrintable(labels[i]->text()) << " at " << r.x() << ","
                                                    << r.y() << " " << r.width() << "x" << r.height();
                    // The label must also be as wide as its text, or the text would be cut off
                    // although its measured rectangle fits the panel.
                    EXPECT_GE(labels[i]->width(), r.width()) << qPrintable(labels[i]->text());
                    // Starting at i + 1 takes each pair once, 21 for seven labels, and keeps a
                    // label from being compared with itself.
                    for (size_t j = i + 1; j < labels.size(); ++j)
                        EXPECT_FALSE(r.intersects(textRect(labels[j])))
                            << qPrintable(labels[i]->text()) << " / " << qPrintable(labels[j]->text());
                }
            }
        }
    }
    // The next start takes the mark away.
    host.ShowEnded(false);
    EXPECT_TRUE(m.EndedLabel->isHidden());
}

// The total label's tip says what its estimate is, in the language in use.
TEST_F(MainWindow, TheTotalLabelSaysWhatItsEstimateIs)
{
    EXPECT_EQ(menu_->TotalLabel->toolTip(), QStringLiteral("Estimate as if the run began at 100 %"));
    LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QStringLiteral("German"));
    // Loading a language changes the stored texts; the refresh carries them over to the label and
    // its tip.
    menu_->RefreshTexts();
    EXPECT_EQ(menu_->TotalLabel->toolTip(), QStringLiteral("Sch\u00e4tzung, als h\u00e4tte der Lauf bei 100 % begonnen"));
    LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QStringLiteral("Russian"));
    menu_->RefreshTexts();
    EXPECT_TRUE(menu_->TotalLabel->toolTip().startsWith(QString::fromUtf8("Оценка"))) << qPrintable(menu_->TotalLabel->toolTip());
}

TEST(MainWindowFirstTexts, UnmatchedValuesAtCreationLeaveLabelsEmpty)
{
    LoadDefaultTexts();
    PowerStatus = QVPowerStatus{};
    PowerStatus.ACLineStatus = 9;
    PowerStatus.BatteryFlag = 3;
    // Built without the fixture, whose window starts with values that do have texts. Here there is
    // no earlier text to keep, so the labels stay empty.
    TFMenu m;
    EXPECT_TRUE(m.MainsStatusLabel->text().isEmpty());
    EXPECT_TRUE(m.BatteryStatusLabel->text().isEmpty());
}

TEST_F(MainWindow, OptionsButtonShowsTheWindowModallyUntilOk)
{
    // Entered before the options window is built, because its constructor fills the list from the
    // language file in the current directory.
    DataFolder data;
    auto options = std::make_unique<TFOptions>();
    FOptions = options.get();
    bool wasModal = false;
    // Queued before the button's action, which blocks in the dialog's own event loop; the timer
    // fires inside that loop and closes the window. Modality is noted there too, as it is gone
    // once the action returns.
    QTimer::singleShot(50, [&] {
        wasModal = QApplication::activeModalWidget() == FOptions;
        // (362, 125) falls inside the Ok button, which starts at (332, 112) and measures 77 x 26.
        QTest::mouseClick(FOptions->Background, Qt::LeftButton, Qt::NoModifier, QPoint(332 + 30, 112 + 13));
    });
    // The Options button's action returns when the window closes.
    menu_->Buttons().Item(1).OnClick();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(FOptions->isVisible());
    options.reset();
    FOptions = nullptr;
}

TEST_F(MainWindow, ExitButtonEndsTheMessageLoop)
{
    menu_->show();
    // The click waits until exec has started, since a request to quit made before the loop runs
    // has no effect.
    QTimer::singleShot(0, [this] { menu_->Buttons().Item(3).OnClick(); });
    EXPECT_EQ(QApplication::exec(), 0);
}

// --- Language switch through the options window --------------------------------

TEST_F(MainWindow, LanguageSwitchAndBackRestoresEveryText)
{
    DataFolder data;
    auto options = std::make_unique<TFOptions>();
    FOptions = options.get();

    // Taken under the built-in texts, as the reference both for the switch and for the way back.
    const QStringList english = MainWindowTexts(*menu_);
    for (const QString& t : english)
        EXPECT_FALSE(t.isEmpty());

    // Sorted without regard to case; the default texts are no language of
    // the list: nothing picked at first.
    QComboBox* combo = options->LanguageBox;
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Deutsch"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("English"));
    EXPECT_EQ(combo->currentIndex(), -1);

    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand to run the window's handler.
    emit combo->activated(1);
    const QStringList german = MainWindowTexts(*menu_);
    const QStringList expected = {"Netzstatus:", "Verbunden", "Akkustatus:", "Hoch", "Vergangen:", "Gesamt:",
                                  "Test beim Trennen vom Netz beginnen", QString::fromUtf8("Info\xC2\xAD"),
                                  "Optionen", QString::fromUtf8("\xC3\x9C" "ber"), "Beenden"};
    EXPECT_EQ(german, expected);
    // Fails for a text that a language switch leaves out. It works because the German entries all
    // differ from the English ones, the Info button by an invisible soft hyphen.
    for (int i = 0; i < english.size(); ++i)
        EXPECT_NE(german[i], english[i]) << i;
    // Stored at once, before the window closes.
    QFile ini(data.Path() + QStringLiteral("/Data/qv2003.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    EXPECT_TRUE(stored.contains("[QV2003]")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("LANGUAGE=Deutsch")) << stored.toStdString();
    // Closed so that the file can be opened again after the next switch and read from its start.
    ini.close();
    EXPECT_EQ(LT("Language"), QStringLiteral("Sprache"));
    // The Ok button keeps its caption until the window is shown again.
    EXPECT_EQ(options->OptionsButtons().Item(0).Caption, QStringLiteral("Ok"));
    // Showing the window renews the caption from the language picked above.
    options->show();
    EXPECT_EQ(options->OptionsButtons().Item(0).Caption, QStringLiteral("OK!"));
    options->hide();

    combo->setCurrentIndex(2);
    emit combo->activated(2);
    // The file's English section names one key, so equality here means that the missing ones fell
    // back to the built-in texts and kept no German.
    EXPECT_EQ(MainWindowTexts(*menu_), english);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("LANGUAGE=English"));

    options.reset();
    FOptions = nullptr;
}

// The options window shows the language the texts are in when it first
// opens (the configured one or --language's, whatever its letter case),
// and again at every showing; none for a language the file lacks.
TEST_F(MainWindow, OptionsWindowShowsTheLanguageInUse)
{
    DataFolder data;
    LoadLanguage(QStringLiteral("Deutsch"));
    {
        TFOptions options;
        EXPECT_EQ(options.LanguageBox->currentText(), QStringLiteral("Deutsch"));
        // Changes the language behind the existing window, which catches up when it is shown on
        // the next line.
        LoadLanguage(QStringLiteral("English"));
        options.show();
        EXPECT_EQ(options.LanguageBox->currentText(), QStringLiteral("English"));
        options.hide();
    }
    // Differs from the file's "alpha" in case, yet the list has to pick that entry and show the
    // file's spelling.
    LoadLanguage(QStringLiteral("ALPHA"));
    {
        TFOptions options;
        EXPECT_EQ(options.LanguageBox->currentText(), QStringLiteral("alpha"));
    }
    LoadLanguage(QStringLiteral("Klingon"));
    {
        TFOptions options;
        EXPECT_EQ(options.LanguageBox->currentIndex(), -1);
    }
    LoadDefaultTexts();
}

TEST(LanguageIndex, ExactSpellingFirstThenWithoutRegardToCase)
{
    // The last two names differ in case alone. A search that ignored case from the start would
    // give 2 for both, while the exact match first gives 2 and 3.
    const QStringList names = {"alpha", "Deutsch", "English", "english"};
    EXPECT_EQ(LanguageIndexIn(names, QStringLiteral("English")), 2);
    EXPECT_EQ(LanguageIndexIn(names, QStringLiteral("english")), 3);
    EXPECT_EQ(LanguageIndexIn(names, QStringLiteral("DEUTSCH")), 1);
    EXPECT_EQ(LanguageIndexIn(names, QStringLiteral("Russian")), -1);
    // A null name and an empty list both give -1, the value that leaves a combo box without a
    // selection.
    EXPECT_EQ(LanguageIndexIn(names, QString()), -1);
    EXPECT_EQ(LanguageIndexIn({}, QStringLiteral("English")), -1);
}

// Picking a load profile makes it the program's choice, the command line's
// brightness, full-screen and GPU kept, and stores it beside the language.
TEST_F(MainWindow, ALoadProfilePickedIsChosenAndStored)
{
    DataFolder data;
    // The chosen load is program-wide, so it is saved here and put back at the end.
    const LoadSettings before = ChosenLoad();
    // Full-screen is left unset, which lets each profile's own default come through in the picks
    // below.
    LoadRequest commandLine;
    commandLine.BrightnessPercent = 30;
    commandLine.Gpu = GpuChoice::Integrated;
    SetChosenLoad(StartLoadSettings(commandLine, LoadProfile::Heavy));
    auto options = std::make_unique<TFOptions>();
    FOptions = options.get();
    // The window needs the request itself: a pick builds new settings from it, and brightness 30
    // and the integrated GPU would otherwise be lost.
    options->SetCommandLineLoad(commandLine);

    QComboBox* combo = options->LoadBox;
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Max (all cores)"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Heavy (one thread)"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Light (still frame)"));
    EXPECT_EQ(combo->itemText(3), QStringLiteral("Video (a clip in a loop)"));
    EXPECT_EQ(combo->itemText(4), QStringLiteral("Web (pages on a schedule)"));
    EXPECT_EQ(combo->currentIndex(), 1) << "the chosen profile is shown";

    const QString ini = data.Path() + QStringLiteral("/Data/qv2003.ini");
    // The index is the position in the list. Heavy comes last although it is the starting choice,
    // so picking it is a real change, and the language check after the loop expects it as the
    // stored profile.
    const struct {
        int index;
        LoadProfile profile;
        const char* stored;
        bool fullscreen;
    } picks[] = {
        {2, LoadProfile::Light, "LOAD=light", false},
        {0, LoadProfile::Max, "LOAD=max", true},
        {3, LoadProfile::Video, "LOAD=video", true},
        {4, LoadProfile::Web, "LOAD=web", true},
        {1, LoadProfile::Heavy, "LOAD=heavy", false},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.stored);
        combo->setCurrentIndex(p.index);
        emit combo->activated(p.index);
        EXPECT_EQ(ChosenLoad().Profile, p.profile);
        EXPECT_EQ(ChosenLoad().BrightnessPercent, 30);
        EXPECT_EQ(ChosenLoad().Gpu, GpuChoice::Integrated);
        EXPECT_EQ(ChosenLoad().Fullscreen, p.fullscreen) << "the profile's own default";
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray stored = f.readAll();
        EXPECT_TRUE(stored.contains(p.stored)) << stored.toStdString();
        // Reads the setting back through the program's own reader, so the written word and its
        // parsing are tested together.
        EXPECT_EQ(ReadConfiguredLoad(), p.profile);
    }

    // A language picked afterwards keeps the profile, and the profiles'
    // texts follow the language.
    options->LanguageBox->setCurrentIndex(1);
    emit options->LanguageBox->activated(1);
    // Storing the language must leave the LOAD entry in the same file alone.
    EXPECT_EQ(ReadConfiguredLoad(), LoadProfile::Heavy);
    EXPECT_EQ(ReadConfiguredLanguage(), QStringLiteral("Deutsch"));
    // The entries are replaced by their translations, and the selection has to survive that.
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Leicht (Standbild)"));

    options.reset();
    FOptions = nullptr;
    SetChosenLoad(before);
}

TEST_F(MainWindow, OptionsWindowLayoutAndPixels)
{
    DataFolder data;
    // Set before the options window is built, whose banner is expected to have the same picture
    // size as this one.
    menu_->Banner->SetPicture(QImage(QStringLiteral(":/quorvel/banner.png")));
    TFOptions options;
    // The load panel below the language panel, beside the Ok button: the
    // window grows downwards, every other control where it was.
    EXPECT_EQ(options.size(), QSize(417, 161));
    EXPECT_EQ(options.windowTitle(), QStringLiteral("Quorvel - Options"));
    EXPECT_EQ(options.Banner->geometry(), QRect(8, 8, 401, 49));
    EXPECT_EQ(options.LanguagePanel->geometry(), QRect(8, 64, 401, 41));
    EXPECT_EQ(options.LanguageBox->geometry(), QRect(248, 72, 145, 22));
    EXPECT_FALSE(options.LanguageBox->isEditable());
    EXPECT_EQ(options.LoadPanel->geometry(), QRect(8, 112, 317, 41));
    EXPECT_EQ(options.LoadBox->geometry(), QRect(140, 120, 169, 22));
    EXPECT_FALSE(options.LoadBox->isEditable());
    EXPECT_EQ(options.Background->geometry(), QRect(0, 0, 417, 161));
    EXPECT_EQ(options.Banner->Picture().size(), menu_->Banner->Picture().size());
    ASSERT_EQ(options.OptionsButtons().Count(), 1);
    // A single button on this window, so the count above is checked before this reference is
    // taken.
    const ButtonItem& ok = options.OptionsButtons().Item(0);
    EXPECT_EQ(QRect(ok.Left, ok.Top, ok.Width, ok.Height), QRect(332, 112, 77, 26));

    const QImage img = Grab(&options);
    // Language panel frame (8, 64, 401 x 41) and the Ok button's frame and fill.
    EXPECT_EQ(Hex(At(img, 8 + 2, 64 + 2)), Hex(White));
    // Two pixels inside the far corner: 400 - 2 = 398 across and 40 - 2 = 38 down.
    EXPECT_EQ(Hex(At(img, 8 + 398, 64 + 38)), Hex(White));
    EXPECT_EQ(Hex(At(img, 332 + 1, 112 + 10)), Hex(White));
    EXPECT_EQ(Hex(At(img, 332 + 3, 112 + 3)), Hex(qvbutton::NormalFill));
    // Load panel frame (8, 112, 317 x 41); below the Ok button the tile.
    EXPECT_EQ(Hex(At(img, 8 + 2, 112 + 2)), Hex(White));
    EXPECT_EQ(Hex(At(img, 8 + 314, 112 + 38)), Hex(White));
    // Column 370 lies under the Ok button, which ends at row 137, and to the right of the load
    // panel, which ends at column 324. Row 150 takes tile row 2.
    EXPECT_EQ(Hex(At(img, 370, 150)), Hex(BackgroundTileRow(150 % 4)));
    // The controls end at column 408, so column 413 shows bare background over the full height.
    for (int y = 0; y < 161; ++y)
        ASSERT_EQ(Hex(At(img, 413, y)), Hex(BackgroundTileRow(y % 4))) << y;
}

TEST(SplashWindow, LayoutPicturesAndProgressBar)
{
    LoadDefaultTexts();
    TFSplash splash;
    EXPECT_EQ(splash.size(), QSize(417, 225));
    EXPECT_EQ(splash.ProgressPanel->geometry(), QRect(8, 192, 401, 25));
    EXPECT_EQ(splash.LogoFrame->geometry(), QRect(8, 64, 401, 121));
    EXPECT_EQ(splash.BatteryLogo->geometry(), QRect(16, 88, 201, 97));
    EXPECT_EQ(splash.LoadLogo->geometry(), QRect(208, 88, 193, 97));
    EXPECT_EQ(splash.HomePageLabel->geometry(), QRect(16, 72, 166, 14));
    EXPECT_EQ(splash.ThanksLabel->geometry(), QRect(208, 72, 164, 14));
    // The picture is 400 x 50 while its box is 401 x 49, so the last row does not fit.
    EXPECT_EQ(splash.Banner->Picture().size(), QSize(400, 50));
    EXPECT_EQ(splash.Banner->Picture().format(), QImage::Format_Indexed8);
    EXPECT_EQ(splash.BatteryLogo->Picture().size(), QSize(190, 90));
    EXPECT_EQ(splash.LoadLogo->Picture().size(), QSize(190, 90));

    StatusMessage = QStringLiteral("Detecting System OS...");
    // Message and progress are plain variables that the splash reads while painting, so setting
    // them before the grab is enough.
    SplashProgress = 35;
    QImage img = Grab(&splash);
    // The window's own frame, and no tile: the plain window colour inside.
    EXPECT_EQ(Hex(At(img, 1, 100)), Hex(White));
    EXPECT_EQ(Hex(At(img, 2, 2)), Hex(White));
    EXPECT_EQ(Hex(At(img, 4, 100)), Hex(qvcolor::Window));
    // Two rows next to each other in the same colour rule out the stripes of the other windows.
    EXPECT_EQ(Hex(At(img, 4, 101)), Hex(qvcolor::Window));
    // Progress: columns 3..138 of the panel.
    EXPECT_EQ(Hex(At(img, 8 + 138, 192 + 3)), Hex(BarColour));
    EXPECT_NE(Hex(At(img, 8 + 139, 192 + 3)), Hex(BarColour));
    // The banner is shown cut to 49 rows: its row 48 shows, row 49 not.
    const QImage banner = splash.Banner->Picture().convertToFormat(QImage::Format_RGB32);
    // With the box at (8, 8), the grabbed pixel (208, 56) is the picture's pixel (200, 48), drawn
    // unscaled. The picture is converted from its palette format first so that colours are
    // compared.
    EXPECT_EQ(At(img, 8 + 200, 8 + 48), At(banner, 200, 48));

    SplashProgress = 0;
    StatusMessage.clear();
    img = Grab(&splash);
    // At 0 the very first bar column stays unfilled, so there is no minimum width.
    EXPECT_NE(Hex(At(img, 8 + 3, 192 + 3)), Hex(BarColour));
}

} // namespace
