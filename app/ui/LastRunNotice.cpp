/*
 * Shows message boxes about test runs without blocking the program, and closes them again. The two
 * start-up functions decide whether there is something to say and compose the text; both end in
 * ShowRunNotice, which builds the box with its optional report and compare buttons. Each box is
 * entered in one static list of guarded pointers, through which CloseRunNotices reaches those
 * still open.
 */
#include "ui/LastRunNotice.h"

#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "records/Compare.h"
#include "records/LastRun.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"
#include "platform/Guarded.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <functional>
#include <vector>

namespace {

// The notices about runs that are open, for CloseRunNotices.
std::vector<QPointer<QMessageBox>>& OpenNotices()
{
    // The boxes delete themselves when closed; a QPointer then turns null instead of dangling.
    static std::vector<QPointer<QMessageBox>> notices;
    return notices;
}

// A button that does `work` and leaves the notice open: a message box
// closes on every button it was given, so the button's own click goes to
// `work` alone.
QPushButton* AddWorkButton(QMessageBox* box, const QString& text, QMessageBox::ButtonRole role,
                           std::function<void()> work)
{
    QPushButton* button = box->addButton(text, role);
    // This drops all connections of the signal, so it has to come before the connect below, or the
    // work would be dropped too.
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QAbstractButton::clicked, box, [work = std::move(work)] { Guarded("notice", work); });
    return button;
}

void OpenWithViewer(const QString& path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        Diag("no viewer opened %s", qPrintable(path));
}

// Compare.html of `previous` and `current`, written into `current` and
// opened with the desktop's viewer.
void CompareRuns(const QString& previous, const QString& current)
{
    // Both folders are read even if the first fails, so each failure gets its own diagnostic line.
    // The previous run goes in first, and a page is written only when both were read.
    std::vector<CompareRun> runs;
    for (const QString& f : {previous, current}) {
        if (Expected<CompareRun> run = ReadCompareRun(f))
            runs.push_back(std::move(*run));
        else
            Diag("no comparison: %s", qPrintable(run.error().Text));
    }
    if (runs.size() < 2)
        return;
    const QString page = current + QStringLiteral("/Compare.html");
    if (const Expected<void> written = WriteComparePage(runs, page); !written)
        Diag("no comparison: %s", qPrintable(written.error().Text));
    else
        OpenWithViewer(page);
}

} // namespace

QMessageBox* ShowPowerLossNotice(QWidget* parent)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder || LastRunNoticeShown())
        return nullptr;
    // LiveRunIn is asked only if the result says the run is running. The notice is marked as shown
    // before the box appears; a failed mark is logged and the box is shown all the same.
    const Expected<RunResult> result = ReadResultFile(*folder);
    if (!result || RunStateOf(*result, result->Running && LiveRunIn(*folder)) != RunState::Died)
        return nullptr;
    // Once per run that ended without a stop.
    if (const Expected<void> marked = MarkLastRunNoticeShown(*folder); !marked)
        Diag("the last run's notice is shown again at the next start: %s", qPrintable(marked.error().Text));
    return ShowRunNotice(parent, PowerLossNoticeText(*result, *folder), *folder);
}

QMessageBox* ShowOtherRunNotice(QWidget* parent, const RunLockHolder& holder)
{
    QString text = LTOrDefault("NoticeOtherRun");
    // A lock without a folder leaves this sentence out, and ShowRunNotice then offers only the
    // Close button.
    if (!holder.Folder.isEmpty())
        text += QStringLiteral("\n\n") + LTOrDefault("NoticeResultsIn").arg(PrintableText(holder.Folder));
    return ShowRunNotice(parent, text, holder.Folder);
}

QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), text, QMessageBox::NoButton,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // This lookup decides whether the button is offered and fills its tooltip; the click looks the
    // report up again.
    const QString report = folder.isEmpty() ? QString() : NewestReport(folder);
    if (!report.isEmpty()) {
        // The newer of the two names when it is pressed: a save may come
        // after the notice.
        QPushButton* open = AddWorkButton(box, LTOrDefault("NoticeOpenReport"), QMessageBox::AcceptRole, [folder] {
            if (const QString newest = NewestReport(folder); !newest.isEmpty())
                OpenWithViewer(newest);
        });
        open->setToolTip(QDir::toNativeSeparators(report));
    }
    if (const std::optional<QString> previous = folder.isEmpty() ? std::nullopt : PreviousRun(RunHistory(), folder))
        AddWorkButton(box, LTOrDefault("NoticeCompare"), QMessageBox::ActionRole,
                      [current = folder, previous = *previous] { CompareRuns(previous, current); });
    QPushButton* close = box->addButton(LTOrDefault("NoticeClose"), QMessageBox::RejectRole);
    box->setEscapeButton(close);
    std::vector<QPointer<QMessageBox>>& open = OpenNotices();
    // Entries of boxes already closed are removed here, so the list does not grow with each
    // notice.
    std::erase_if(open, [](const QPointer<QMessageBox>& b) { return b.isNull(); });
    open.emplace_back(box);
    box->show();
    return box;
}

void CloseRunNotices()
{
    // The shared list is emptied before closing starts, so the loop runs over a list of its own
    // that nothing else can change.
    std::vector<QPointer<QMessageBox>> open;
    open.swap(OpenNotices());
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            box->close();
}
