/*
 * Reads the record of the last run and its result file, and puts up a message box when both point
 * to a run that never reached its stop. ShowPowerLossNotice gives up at the first check that
 * fails, then notes the notice as shown and leaves the box itself to ShowRunNotice, which works
 * from a text and a folder alone.
 */
#include "testrun/LastRunNotice.h"

#include "platform/Diag.h"
#include "testrun/LastRun.h"
#include "testrun/RunLock.h"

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
    const std::optional<RunResult> result = ReadResultFile(*folder);
    // A live run's file says "running" too, so only a lock nobody holds tells an ended run from
    // one still going.
    if (!result || !result->Running || LiveRunIn(*folder))
        return nullptr;
    // Once per run that ended without a stop.
    try {
        MarkLastRunNoticeShown(*folder);
    } catch (const std::exception& e) {
        Diag("the last run's notice is shown again at the next start: %s", e.what());
    }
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
        // The path is captured by value because the click comes after this function has returned.
        QObject::connect(open, &QPushButton::clicked, box, [report] {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(report)))
                Diag("no viewer opened %s", qPrintable(report));
        });
    }
    box->addButton(QMessageBox::Close);
    box->show();
    return box;
}
