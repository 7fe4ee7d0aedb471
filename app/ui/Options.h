// The options window: the language of the program's texts and the load
// profile of the next test run.
#pragma once

#include "core/LoadProfile.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class TBackgroundBox;
class TPaintBox;
class TPictureBox;
class TXKButtons;

class TFOptions : public QDialog {
    Q_OBJECT
public:
    // The creation handler runs here: the language list, the load profile
    // list, the banner copied from the main window (when it exists), the Ok
    // button.
    explicit TFOptions(QWidget* parent = nullptr);
    ~TFOptions() override;

    // Load the texts of a language and put them into the main window.
    void SwitchLanguage(const QString& name);
    // The user picked a language: switch to it and store it.
    void LanguageBoxChange();
    // The command line's load request: a profile picked here keeps its
    // brightness, full-screen and GPU choices.
    void SetCommandLineLoad(const LoadRequest& request) { commandLineLoad_ = request; }
    // The user picked a load profile: it becomes ChosenLoad() (for the next
    // run; a run in progress keeps its own) and is stored.
    void LoadBoxChange();

    TXKButtons& OptionsButtons();

    TBackgroundBox* Background = nullptr; // background and button bar
    TPictureBox* Banner = nullptr;        // banner
    TPaintBox* LanguagePanel = nullptr;   // framed panel with the "Language" label
    QComboBox* LanguageBox = nullptr;     // the languages, sorted
    TPaintBox* LoadPanel = nullptr;       // framed panel with the "Load" label
    QComboBox* LoadBox = nullptr;         // the load profiles: max, heavy, light

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The language the texts are in picked in the list; none when the
    // list has no such language (its texts are then the defaults).
    void ShowLanguageInUse();
    // The profiles' texts in the current language, ChosenLoad()'s profile
    // shown.
    void ShowLoadChoice();
    LoadRequest commandLineLoad_;
};

extern TFOptions* FOptions;

// Language names in the list's order: alphabetical, case-insensitive
// (ties by exact spelling).
QStringList SortedLanguageNames(QStringList names);
// The index of `language` in `names`: its exact spelling first, else
// without regard to case (as the language file's sections are found);
// -1 when it is not there or empty.
int LanguageIndexIn(const QStringList& names, const QString& language);
