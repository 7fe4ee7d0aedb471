/*
 * Builds the modal options dialog and carries out what the user picks in its two lists. A language
 * pick runs through SwitchLanguage, which loads the texts and refreshes the main window, then is
 * stored, and the dialog's own panels and load list are brought up to date. A load pick is an
 * index into kProfileItems; its profile is combined with the command line's request, made the
 * chosen load and stored. The constructor and every showing set both lists from the program's
 * current state, so that state, not the widgets, decides what is selected.
 */
#include "ui/Options.h"

#include "core/qvTypes.h"
#include "lang/Config.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "platform/Guarded.h"
#include "ui/BackgroundBox.h"
#include "ui/PaintBox.h"
#include "ui/PictureBox.h"
#include "ui/Painting.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <iterator>

// The destructor resets this only while it still points at the window being destroyed, so
// destroying another instance leaves it alone.
TFOptions* FOptions = nullptr;

namespace {

const QString kComboStyle = QStringLiteral(
    "QComboBox { background: #0066FF; color: white; border: 1px solid white; padding-left: 3px; }"
    "QComboBox::drop-down { border: none; width: 14px; }"
    "QComboBox QAbstractItemView { background: #0066FF; color: white; border: 1px solid white;"
    "  selection-background-color: #0099FF; selection-color: white; outline: none; }"
    "QComboBox QAbstractItemView::item { height: 14px; }");

// The list's profiles in order, with the language keys of their texts.
struct ProfileItem {
    // Compared with ChosenLoad().Profile to find the row to select.
    LoadProfile Profile;
    // Kept as a key, not a text, so ShowLoadChoice can look it up again after a language switch.
    const char* Key;
};
// The row number in LoadBox is the index here: the constructor fills the list from this table, and
// ShowLoadChoice and LoadBoxChange index it directly. Rows added to the box by other means would
// break that match.
constexpr ProfileItem kProfileItems[] = {
    {LoadProfile::Max, "LoadMax"},
    {LoadProfile::Heavy, "LoadHeavy"},
    {LoadProfile::Light, "LoadLight"},
    {LoadProfile::Video, "LoadVideo"},
    {LoadProfile::Web, "LoadWeb"},
};

// A framed panel with a label at its top left.
void PaintLabelledPanel(QPainter& p, const QSize& box, const QString& label)
{
    PaintPanelFrame(p, box);
    p.setBrush(Qt::NoBrush);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    p.setFont(f);
    p.setPen(qvcolor::Frame);
    // drawText takes the baseline, so the ascent is added to put the top of the text 8 pixels
    // down.
    p.drawText(8, 8 + QFontMetrics(f).ascent(), label);
}

} // namespace

QStringList SortedLanguageNames(QStringList names)
{
    // Names equal but for case are ordered by exact spelling: "German" comes before "german",
    // since capital G has the lower code.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

TFOptions::TFOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    // The load panel sits below the language panel, beside the Ok button.
    SetUpDialogWindow(this, QStringLiteral("Quorvel - Options"), QSize(417, 161));
    setModal(true);

    // Created first because Qt stacks later siblings on top; the panels and lists would otherwise
    // be hidden behind it.
    Background = new TBackgroundBox(this);
    Background->setGeometry(0, 0, 417, 161);
    Banner = new TPictureBox(this);
    Banner->setGeometry(8, 8, 401, 49);
    LanguagePanel = new TPaintBox(this);
    LanguagePanel->setGeometry(8, 64, 401, 41);
    LanguagePanel->OnPaint = [](QPainter& p, const QSize& box) { PaintLabelledPanel(p, box, LT("Language")); };

    LanguageBox = new QComboBox(this);
    LanguageBox->setGeometry(248, 72, 145, 22);
    LanguageBox->setEditable(false);
    LanguageBox->setFont(LabelFont(11));
    LanguageBox->setView(new QListView(LanguageBox)); // item height follows the style sheet
    LanguageBox->setStyleSheet(kComboStyle);
    LanguageBox->addItems(SortedLanguageNames(LanguageList()));
    ShowLanguageInUse();
    LanguageBox->setFocus();
    // activated is emitted for a user's choice only, so the setCurrentIndex call in
    // ShowLanguageInUse does not load and store the language again. Exceptions are caught here to
    // keep them out of Qt's event loop.
    connect(LanguageBox, &QComboBox::activated, this, [this](int) {
        try {
            LanguageBoxChange();
        } catch (const std::exception& e) {
            Diag("language switch: %s", e.what());
        } catch (...) {
            Diag("language switch failed");
        }
    });

    LoadPanel = new TPaintBox(this);
    LoadPanel->setGeometry(8, 112, 317, 41);
    LoadPanel->OnPaint = [](QPainter& p, const QSize& box) { PaintLabelledPanel(p, box, LT("Load")); };
    LoadBox = new QComboBox(this);
    LoadBox->setGeometry(140, 120, 169, 22);
    LoadBox->setEditable(false);
    LoadBox->setFont(LabelFont(11));
    LoadBox->setView(new QListView(LoadBox));
    LoadBox->setStyleSheet(kComboStyle);
    for (const ProfileItem& item : kProfileItems)
        LoadBox->addItem(LT(item.Key));
    ShowLoadChoice();
    connect(LoadBox, &QComboBox::activated, this,
            [this](int) { Guarded("load profile choice", [this] { LoadBoxChange(); }); });

    if (FMenu)
        Banner->SetPicture(FMenu->Banner->Picture());

    TXKButtons& bar = OptionsButtons();
    bar.AddButton(332, 112, 77, 26, LT("ButtonOk"));
    bar.Item(0).OnClick = [this] {
        close();
        if (FMenu)
            FMenu->repaint();
    };
}

TFOptions::~TFOptions()
{
    if (FOptions == this)
        FOptions = nullptr;
}

TXKButtons& TFOptions::OptionsButtons()
{
    return Background->Buttons();
}

// The window can be shown again after the language or load has changed elsewhere, so the caption
// and both selections are read anew before it appears.
void TFOptions::showEvent(QShowEvent* e)
{
    OptionsButtons().Item(0).Caption = LT("ButtonOk");
    ShowLanguageInUse();
    ShowLoadChoice();
    QDialog::showEvent(e);
}

void TFOptions::SwitchLanguage(const QString& name)
{
    LoadLanguage(name);
    if (FMenu)
        FMenu->RefreshTexts();
}

void TFOptions::LanguageBoxChange()
{
    // Taken before the switch, so the same name is loaded and then stored.
    const QString picked = LanguageBox->currentText();
    SwitchLanguage(CutTo255(picked));
    // A failure to store the choice is not reported: the language is
    // switched for this run all the same.
    WriteConfiguredLanguage(picked);
    // The panels look up their labels while painting, so a repaint is enough; the load list holds
    // copies of its texts and has to be refilled.
    LanguagePanel->update();
    LoadPanel->update();
    ShowLoadChoice();
}

int LanguageIndexIn(const QStringList& names, const QString& language)
{
    if (language.isEmpty())
        return -1;
    // The exact pass runs to its end first: with "GERMAN", "German" in the list, "German" gives 1,
    // where a single case-blind pass would stop at 0.
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == language)
            return i;
    // The language file's sections are found without regard to case, as
    // "--language german" finds [German].
    for (int i = 0; i < names.size(); ++i)
        if (QString::compare(names[i], language, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TFOptions::ShowLanguageInUse()
{
    QStringList names;
    for (int i = 0; i < LanguageBox->count(); ++i)
        names << LanguageBox->itemText(i);
    // An index of -1 clears the selection.
    LanguageBox->setCurrentIndex(LanguageIndexIn(names, LanguageTexts.Language));
}

void TFOptions::ShowLoadChoice()
{
    for (int i = 0; i < LoadBox->count(); ++i) {
        LoadBox->setItemText(i, LT(kProfileItems[i].Key));
        if (kProfileItems[i].Profile == ChosenLoad().Profile)
            LoadBox->setCurrentIndex(i);
    }
}

void TFOptions::LoadBoxChange()
{
    const int i = LoadBox->currentIndex();
    // With nothing selected the index is -1, which must not reach the table.
    if (i < 0 || i >= int(std::size(kProfileItems)))
        return;
    const LoadProfile picked = kProfileItems[i].Profile;
    // Each pick starts from the command line's request, not from the previous pick, so settings of
    // one profile do not carry over into the next.
    SetChosenLoad(ProfileLoadSettings(commandLineLoad_, picked));
    // As with the language, a failure to store the choice is not reported
    // here (stderr says why): the profile holds for this program's runs.
    WriteConfiguredLoad(picked);
}
