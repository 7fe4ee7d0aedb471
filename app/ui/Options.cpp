#include "ui/Options.h"

#include "core/qvTypes.h"
#include "lang/Config.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "ui/Guarded.h"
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
    LoadProfile Profile;
    const char* Key;
};
constexpr ProfileItem kProfileItems[] = {
    {LoadProfile::Max, "LoadMax"},
    {LoadProfile::Heavy, "LoadHeavy"},
    {LoadProfile::Light, "LoadLight"},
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
    p.drawText(8, 8 + QFontMetrics(f).ascent(), label);
}

} // namespace

QStringList SortedLanguageNames(QStringList names)
{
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

    PaintBox9 = new TBackgroundBox(this);
    PaintBox9->setGeometry(0, 0, 417, 161);
    Image1 = new TPictureBox(this);
    Image1->setGeometry(8, 8, 401, 49);
    PaintBox1 = new TPaintBox(this);
    PaintBox1->setGeometry(8, 64, 401, 41);
    PaintBox1->OnPaint = [](QPainter& p, const QSize& box) { PaintLabelledPanel(p, box, LT("Language")); };

    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(248, 72, 145, 22);
    ComboBox1->setEditable(false);
    ComboBox1->setFont(LabelFont(11));
    ComboBox1->setView(new QListView(ComboBox1)); // item height follows the style sheet
    ComboBox1->setStyleSheet(kComboStyle);
    ComboBox1->addItems(SortedLanguageNames(LanguageList()));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setFocus();
    connect(ComboBox1, &QComboBox::activated, this, [this](int) {
        try {
            ComboBox1Change();
        } catch (const std::exception& e) {
            Diag("language switch: %s", e.what());
        } catch (...) {
            Diag("language switch failed");
        }
    });

    PaintBox2 = new TPaintBox(this);
    PaintBox2->setGeometry(8, 112, 317, 41);
    PaintBox2->OnPaint = [](QPainter& p, const QSize& box) { PaintLabelledPanel(p, box, LT("Load")); };
    ComboBox2 = new QComboBox(this);
    ComboBox2->setGeometry(140, 120, 169, 22);
    ComboBox2->setEditable(false);
    ComboBox2->setFont(LabelFont(11));
    ComboBox2->setView(new QListView(ComboBox2));
    ComboBox2->setStyleSheet(kComboStyle);
    for (const ProfileItem& item : kProfileItems)
        ComboBox2->addItem(LT(item.Key));
    ShowLoadChoice();
    connect(ComboBox2, &QComboBox::activated, this,
            [this](int) { Guarded("load profile choice", [this] { ComboBox2Change(); }); });

    if (FMenu)
        Image1->SetPicture(FMenu->Image1->Picture());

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
    return PaintBox9->Buttons();
}

void TFOptions::showEvent(QShowEvent* e)
{
    OptionsButtons().Item(0).Caption = LT("ButtonOk");
    ShowLoadChoice();
    QDialog::showEvent(e);
}

void TFOptions::SwitchLanguage(const QString& name)
{
    LoadLanguage(name);
    if (FMenu)
        FMenu->RefreshTexts();
}

void TFOptions::ComboBox1Change()
{
    const QString picked = ComboBox1->currentText();
    SwitchLanguage(CutTo255(picked));
    // A failure to store the choice is not reported: the language is
    // switched for this run all the same.
    WriteConfiguredLanguage(picked);
    PaintBox1->update();
    PaintBox2->update();
    ShowLoadChoice();
}

void TFOptions::ShowLoadChoice()
{
    for (int i = 0; i < ComboBox2->count(); ++i) {
        ComboBox2->setItemText(i, LT(kProfileItems[i].Key));
        if (kProfileItems[i].Profile == ChosenLoad().Profile)
            ComboBox2->setCurrentIndex(i);
    }
}

void TFOptions::ComboBox2Change()
{
    const int i = ComboBox2->currentIndex();
    if (i < 0 || i >= int(std::size(kProfileItems)))
        return;
    const LoadProfile picked = kProfileItems[i].Profile;
    SetChosenLoad(ProfileLoadSettings(commandLineLoad_, picked));
    // As with the language, a failure to store the choice is not reported
    // here (stderr says why): the profile holds for this program's runs.
    WriteConfiguredLoad(picked);
}
