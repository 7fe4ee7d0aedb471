// At start-up: the message about a last run that ended with the machine
// losing power.
#pragma once

class QMessageBox;
class QString;
class QWidget;

// When the recorded last run's Result.json says "running", shows a
// modeless message over `parent` that tells how long it ran and offers to
// open its newest report with the desktop's viewer.  Returns the message
// box (it deletes itself when closed), or null when there is nothing to say.
QMessageBox* ShowPowerLossNotice(QWidget* parent);

// A modeless information box over `parent` with `text`, and "Open report"
// for the newest report of `folder` when there is one.  It deletes itself
// when closed.
QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder);
