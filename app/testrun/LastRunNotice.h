// At start-up: the message about a last run that ended without a stop;
// the notices of a run's end.
#pragma once

class QMessageBox;
class QString;
class QWidget;

// When the recorded last run's Result.json says "running", its lock is
// free and the notice was not shown for it yet (the record then notes
// that it was), shows a modeless message over `parent` that tells how long it ran and offers to
// open its newest report with the desktop's viewer.  Returns the message
// box (it deletes itself when closed), or null when there is nothing to say.
QMessageBox* ShowPowerLossNotice(QWidget* parent);

// A modeless information box over `parent` with `text`, and "Open report"
// for the newest report of `folder` when there is one.  It deletes itself
// when closed.
QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder);
