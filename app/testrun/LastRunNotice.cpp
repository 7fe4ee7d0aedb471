#include "testrun/LastRunNotice.h"

#include "testrun/LastRun.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <cstdio>

QMessageBox* ShowPowerLossNotice(QWidget* parent)
{
    const std::optional<QString> folder = ReadLastRun();
    if (!folder)
        return nullptr;
    const std::optional<RunResult> result = ReadResultFile(*folder);
    if (!result || !result->Running)
        return nullptr;
    const QString report = NewestReport(*folder);
    const QString text = PowerLossNoticeText(*result, *folder);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), text, QMessageBox::NoButton,
                                parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (!report.isEmpty()) {
        QPushButton* open = box->addButton(QStringLiteral("Open report"), QMessageBox::AcceptRole);
        QObject::connect(open, &QPushButton::clicked, box, [report] {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(report)))
                std::fprintf(stderr, "quorvel: no viewer opened %s\n", qPrintable(report));
        });
    }
    box->addButton(QMessageBox::Close);
    box->show();
    return box;
}
