// At start-up: the message about a last run that ended without a stop and
// the one about another program's run; the notices of a run's end.  Each
// is modeless and stays until it is closed, or until CloseRunNotices.
#pragma once

class QMessageBox;
class QString;
class QWidget;
struct RunLockHolder;

// When the recorded last run's Result.json says "running", its lock is
// free and the notice was not shown for it yet (the record then notes
// that it was), shows a notice over `parent` (ShowRunNotice) that tells
// how long it ran and where its results are.  Returns the message box (it
// deletes itself when closed), or null when there is nothing to say.
QMessageBox* ShowPowerLossNotice(QWidget* parent);

// The notice that another program's run holds the run lock: this program
// starts none while it goes on; its folder when the lock names one.
QMessageBox* ShowOtherRunNotice(QWidget* parent, const RunLockHolder& holder);

// A modeless information box over `parent` with `text`, "Open report"
// when `folder` holds a report (it opens the newest one, NewestReport, at
// the time it is pressed, with the desktop's viewer), and "Compare with
// the previous run" when the history holds a run before `folder` (it
// writes Compare.html of the two into `folder` and opens it with the
// desktop's viewer).  Both leave the box open; "Close" and Escape close
// it, and it deletes itself when closed.  The buttons' texts are the
// loaded language's.
QMessageBox* ShowRunNotice(QWidget* parent, const QString& text, const QString& folder);

// Closes every notice of ShowRunNotice that is open: a new run's start and
// a run's end leave no notice about an older run on the screen.
void CloseRunNotices();
