#include "testrun/LastRunNotice.h"

#include "core/Diag.h"
#include "testrun/LastRun.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QMessageBox* ShowPowerLossNotice(QWidget* parent)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder)
        return nullptr;
    const std::optional<RunResult> result = ReadResultFile(*folder);
    if (!result || !result->Running)
        return nullptr;
    const QString report = NewestReport(*folder);
    QString text = PowerLossNotice(*result) + QStringLiteral(".\n\nIts results are in ") + *folder +
                   QLatin1Char('.');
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
    box->addButton(QMessageBox::Close);
    box->show();
    return box;
}
