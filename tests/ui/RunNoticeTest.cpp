// The notices of a run: "Compare with the previous run" when the history
// holds a run before it, buttons that leave the notice open, their texts
// and the notices' texts in the loaded language, and the closing of the
// notices about older runs (offscreen; the desktop's viewer is replaced by
// a handler of file URLs, so no viewer starts).
#include "ui/LastRunNotice.h"

#include "lang/LanguageTexts.h"
#include "records/LastRun.h"
#include "records/ResultFile.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

// What the desktop's viewer was asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QStringList Paths;
public slots:
    void Open(const QUrl& url) { Paths << url.toLocalFile(); }
};

namespace {

QAbstractButton* FindButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

bool HasButton(QMessageBox* box, const QString& text)
{
    return FindButton(box, text) != nullptr;
}

// A finished run's Result.json in `folder`.
void WriteRun(const QString& folder, uint32_t elapsedMs)
{
    RunResult r;
    r.Started = QDateTime(QDate(2027, 1, 2), QTime(14, 0), QTimeZone(3600));
    r.Updated = r.Started.addMSecs(elapsedMs);
    r.ElapsedMs = elapsedMs;
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.04");
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    r.Batteries.push_back({0, 50000, 40000, 80, {}});
    WriteResultFile(folder, r);
}

// The loaded texts are put back when the test ends.
class KeepsLanguage {
public:
    KeepsLanguage() : texts_(LanguageTexts.Texts) {}
    ~KeepsLanguage() { LanguageTexts.Texts = texts_; }

private:
    std::array<QString, LanguageTextCount> texts_;
};

class RunNotice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        older_ = dir_.path() + QStringLiteral("/older");
        newer_ = dir_.path() + QStringLiteral("/newer");
        ASSERT_TRUE(QDir().mkpath(older_) && QDir().mkpath(newer_) && QDir().mkpath(dir_.path() + "/state/quorvel"));
        WriteRun(older_, 60000);
        WriteRun(newer_, 90000);
        QFile history(dir_.path() + QStringLiteral("/state/quorvel/runs"));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write((older_ + "\n" + newer_ + "\n").toUtf8());
        history.close();
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state")));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "Open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        CloseRunNotices();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void SaveReport(const QString& name, const QDateTime& when)
    {
        QFile f(newer_ + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    RestoresProcessState restore_{{"XDG_STATE_HOME"}};
    QTemporaryDir dir_ = MakeTestDir();
    QString older_, newer_;
    OpenedUrls opened_;
};

TEST_F(RunNotice, OffersTheComparisonWhenTheHistoryHasAnEarlierRun)
{
    const QString compare = QStringLiteral("Compare with the previous run");
    QMessageBox* latest = ShowRunNotice(nullptr, QStringLiteral("The run ended."), newer_);
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(HasButton(latest, compare));
    QMessageBox* oldest = ShowRunNotice(nullptr, QStringLiteral("The run ended."), older_);
    ASSERT_NE(oldest, nullptr);
    EXPECT_FALSE(HasButton(oldest, compare)); // no run before it
    delete latest;
    delete oldest;
}

// "Compare with the previous run" writes the page and opens it; "Open
// report" opens the newer report; the notice stays open with both.
TEST_F(RunNotice, ItsButtonsLeaveItOpen)
{
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-600);
    SaveReport(QStringLiteral("Report.html"), t0);
    SaveReport(QStringLiteral("_Report.html"), t0.addSecs(30));
    QPointer<QMessageBox> box = ShowRunNotice(nullptr, QStringLiteral("The run ended."), newer_);
    ASSERT_TRUE(box);
    QAbstractButton* compare = FindButton(box, QStringLiteral("Compare with the previous run"));
    QAbstractButton* open = FindButton(box, QStringLiteral("Open report"));
    ASSERT_TRUE(compare && open);

    compare->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(QFile::exists(newer_ + QStringLiteral("/Compare.html")));
    ASSERT_EQ(opened_.Paths.size(), 1);
    EXPECT_EQ(opened_.Paths[0], newer_ + QStringLiteral("/Compare.html"));

    // A save after the notice: the report opened is the newest then.
    SaveReport(QStringLiteral("Report.html"), t0.addSecs(60));
    ASSERT_TRUE(FindButton(box, QStringLiteral("Open report")));
    open->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    ASSERT_EQ(opened_.Paths.size(), 2);
    EXPECT_EQ(opened_.Paths[1], QDir(newer_).absoluteFilePath(QStringLiteral("Report.html")));
    compare->click(); // still usable
    EXPECT_EQ(opened_.Paths.size(), 3);

    FindButton(box, QStringLiteral("Close"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box) << "Close closes it";
}

// A new run's start and a run's end close the notices about older runs.
TEST_F(RunNotice, OlderNoticesAreClosedTogether)
{
    QPointer<QMessageBox> lost = ShowRunNotice(nullptr, QStringLiteral("The last test run ended without a stop."), older_);
    QPointer<QMessageBox> other = ShowRunNotice(nullptr, QStringLiteral("Another test run is in progress."), QString());
    ASSERT_TRUE(lost && other);
    EXPECT_TRUE(lost->isVisible() && other->isVisible());
    CloseRunNotices();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(lost);
    EXPECT_FALSE(other);
    CloseRunNotices(); // nothing open: nothing to do
}

// The buttons and the window texts of the notices in each language of the
// shipped file; English while none is loaded.
TEST_F(RunNotice, SpeaksTheLoadedLanguage)
{
    KeepsLanguage keep;
    SaveReport(QStringLiteral("Report.html"), QDateTime::currentDateTimeUtc());
    RunResult lost;
    lost.Running = true;
    lost.ElapsedMs = 73000;
    RunResult ended;
    ended.Running = false;
    ended.Reason = QStringLiteral("mains");
    ended.ElapsedMs = 73000;
    struct Case {
        const char* language;
        const char* open;
        const char* compare;
        const char* close;
        const char* ended;
        const char* lost;
    };
    const Case cases[] = {
        {"English", "Open report", "Compare with the previous run", "Close",
         "The test run ended: mains power came back.\nElapsed time: 0:01:13s.\nIts results are in /runs/a",
         "The last test run ended without a stop after 0:01:13s. (the machine lost power or the program was "
         "killed).\n\nIts results are in /runs/a."},
        {"German", "Bericht öffnen", "Mit dem vorigen Lauf vergleichen", "Schließen",
         "Der Testlauf ist beendet: der Netzstrom ist zurück.\nVerstrichene Zeit: 0:01:13s.\nDie Ergebnisse liegen "
         "in /runs/a",
         "Der letzte Testlauf endete nach 0:01:13s. ohne Stopp (der Rechner verlor den Strom oder das Programm "
         "wurde abgebrochen).\n\nDie Ergebnisse liegen in /runs/a."},
        {"Russian", "Открыть отчёт", "Сравнить с предыдущим прогоном", "Закрыть",
         "Тестовый прогон завершён: снова есть питание от сети.\nПрошло времени: 0:01:13s.\nРезультаты в папке "
         "/runs/a",
         "Последний тестовый прогон прервался через 0:01:13s. без остановки (пропало питание или программа была "
         "принудительно завершена).\n\nРезультаты в папке /runs/a."},
    };
    for (const Case& c : cases) {
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(c.language));
        EXPECT_EQ(RunEndNoticeText(ended, QStringLiteral("/runs/a")), QString::fromUtf8(c.ended)) << c.language;
        EXPECT_EQ(PowerLossNoticeText(lost, QStringLiteral("/runs/a")), QString::fromUtf8(c.lost)) << c.language;
        QPointer<QMessageBox> box = ShowRunNotice(nullptr, QStringLiteral("-"), newer_);
        ASSERT_TRUE(box);
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        EXPECT_EQ(texts.size(), 3) << qPrintable(texts.join(", "));
        for (const char* t : {c.open, c.compare, c.close})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << c.language << ": " << t << " in "
                                                               << qPrintable(texts.join(", "));
        EXPECT_TRUE(box->escapeButton() && box->escapeButton()->text() == QString::fromUtf8(c.close));
        CloseRunNotices();
    }

    // Every stop reason has its window words; their English defaults are
    // the end texts of the summary.
    std::fill(LanguageTexts.Texts.begin(), LanguageTexts.Texts.end(), QString());
    for (const StopReasonEntry& e : kStopReasons) {
        RunResult r;
        r.Running = false;
        r.Reason = QString::fromLatin1(e.Name);
        EXPECT_EQ(EndNoticeText(r), QString::fromLatin1(e.EndText)) << e.Name;
        for (const char* language : {"German", "Russian"}) {
            LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(language));
            EXPECT_NE(EndNoticeText(r), QString::fromLatin1(e.EndText)) << language << " " << e.Name;
            EXPECT_FALSE(EndNoticeText(r).startsWith(QLatin1String("stopped"))) << language << " " << e.Name;
            std::fill(LanguageTexts.Texts.begin(), LanguageTexts.Texts.end(), QString());
        }
    }
}

} // namespace

#include "RunNoticeTest.moc"
