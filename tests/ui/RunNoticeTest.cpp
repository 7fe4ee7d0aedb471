// The notice of a run's end offers "Compare with the previous run" when the
// history holds a run before it (offscreen; the button is not pressed, so
// no viewer starts).
#include "ui/LastRunNotice.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

bool HasButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return true;
    return false;
}

TEST(RunNotice, OffersTheComparisonWhenTheHistoryHasAnEarlierRun)
{
    RestoresProcessState restore({"XDG_STATE_HOME"});
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString older = dir.path() + QStringLiteral("/older"), newer = dir.path() + QStringLiteral("/newer");
    ASSERT_TRUE(QDir().mkpath(older) && QDir().mkpath(newer) && QDir().mkpath(dir.path() + "/state/quorvel"));
    // Run folders: each holds its Result.json.
    for (const QString& run : {older, newer})
        ASSERT_TRUE(QFile(run + QStringLiteral("/Result.json")).open(QIODevice::WriteOnly));
    QFile history(dir.path() + QStringLiteral("/state/quorvel/runs"));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write((older + "\n" + newer + "\n").toUtf8());
    history.close();
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));

    const QString compare = QStringLiteral("Compare with the previous run");
    QMessageBox* latest = ShowRunNotice(nullptr, QStringLiteral("The run ended."), newer);
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(HasButton(latest, compare));
    QMessageBox* oldest = ShowRunNotice(nullptr, QStringLiteral("The run ended."), older);
    ASSERT_NE(oldest, nullptr);
    EXPECT_FALSE(HasButton(oldest, compare)); // no run before it
    delete latest;
    delete oldest;
}

} // namespace
