// The options window: the language of the program's texts.
#pragma once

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
    // The creation handler runs here: the language list, the banner copied
    // from the main window (when it exists), the Ok button.
    explicit TFOptions(QWidget* parent = nullptr);
    ~TFOptions() override;

    // Load the texts of a language and put them into the main window.
    void SwitchLanguage(const QString& name);
    // The user picked a language: switch to it and store it.
    void ComboBox1Change();

    TXKButtons& OptionsButtons();

    TBackgroundBox* PaintBox9 = nullptr; // background and button bar
    TPictureBox* Image1 = nullptr;       // banner
    TPaintBox* PaintBox1 = nullptr;      // framed panel with the "Language" label
    QComboBox* ComboBox1 = nullptr;      // the languages, sorted

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFOptions* FOptions;

// Language names in the list's order: alphabetical, case-insensitive
// (ties by exact spelling).
QStringList SortedLanguageNames(QStringList names);
