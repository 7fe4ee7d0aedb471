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

// A modeless information box over `parent` with `text`, "Open report"
// for the newest report of `folder` when there is one, and "Compare with
// the previous run" when the history holds a run before `folder` (it
// writes Compare.html of the two into `folder` and opens it with the
// desktop's viewer).  It deletes itself
// when closed.
QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder);
