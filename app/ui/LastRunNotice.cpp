#include "ui/LastRunNotice.h"

#include "platform/Diag.h"
#include "records/Compare.h"
#include "records/LastRun.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <exception>

QMessageBox* ShowPowerLossNotice(QWidget* parent)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder || LastRunNoticeShown())
        return nullptr;
    const Expected<RunResult> result = ReadResultFile(*folder);
    if (!result || RunStateOf(*result, result->Running && LiveRunIn(*folder)) != RunState::Died)
        return nullptr;
    // Once per run that ended without a stop.
    if (const Expected<void> marked = MarkLastRunNoticeShown(*folder); !marked)
        Diag("the last run's notice is shown again at the next start: %s", qPrintable(marked.error().Text));
    return ShowRunNotice(parent, PowerLossNoticeText(*result, *folder), *folder);
}

QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder)
{
    const QString report = NewestReport(folder);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), text, QMessageBox::NoButton,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (!report.isEmpty()) {
        QPushButton* open = box->addButton(QStringLiteral("Open report"), QMessageBox::AcceptRole);
        QObject::connect(open, &QPushButton::clicked, box, [report] {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(report)))
                Diag("no viewer opened %s", qPrintable(report));
        });
    }
    if (const std::optional<QString> previous = PreviousRun(RunHistory(), folder)) {
        QPushButton* compare = box->addButton(QStringLiteral("Compare with the previous run"), QMessageBox::ActionRole);
        const QString current = folder;
        QObject::connect(compare, &QPushButton::clicked, box, [current, previous] {
            try {
                std::vector<CompareRun> runs;
                for (const QString& f : {*previous, current}) {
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
                else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
                    Diag("no viewer opened %s", qPrintable(page));
            } catch (const std::exception& e) {
                Diag("no comparison: %s", e.what());
            }
        });
    }
    box->addButton(QMessageBox::Close);
    box->show();
    return box;
}
