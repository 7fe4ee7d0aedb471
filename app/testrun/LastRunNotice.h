// At start-up: the message about a last run that ended with the machine
// losing power.
#pragma once

class QMessageBox;
class QWidget;

// When the recorded last run's Result.json says "running", shows a
// modeless message over `parent` that tells how long it ran and offers to
// open its newest report with the desktop's viewer.  Returns the message
// box (it deletes itself when closed), or null when there is nothing to say.
QMessageBox* ShowPowerLossNotice(QWidget* parent);
