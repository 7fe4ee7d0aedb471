/*
 * Builds the system information dialog and keeps it in step with the current language and the
 * SystemInfo record. The constructor makes the tree from a fixed node table; selecting a node only
 * asks the page box to repaint, and its paint callback works out the pages from the node's text
 * and battery tag. SetTexts, run at the end of construction and at each showing, rewrites the
 * texts, hides absent batteries and refits labels and window width. Nodes are addressed by
 * depth-first position, so NodeDefs, NodeText and BatteryNodeIndex must number them alike.
 */
#include "ui/InfoWindow.h"
#include "ui/InfoPages.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "report/Report.h"
#include "platform/Guarded.h"
#include "ui/BackgroundBox.h"
#include "ui/PaintBox.h"
#include "ui/PanelBox.h"
#include "ui/PictureBox.h"
#include "ui/Painting.h"
#include "ui/MainWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

TFInfo* FInfo = nullptr;

void SetUpReportDialog(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("HTML files (*.html)"));
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.selectFile(QStringLiteral("report.html"));
}

namespace {

// An entry must come after its parent, because the constructor builds the tree in one pass and
// looks the parent up among the items already made.
struct NodeDef {
    int Parent; // absolute index, -1 for a root
    int Icon;
    // Basic and Advanced carry the same texts under both batteries, so this number is what tells
    // the slots apart when a page is painted.
    int Tag;
};

// The thirteen nodes in depth-first order.
constexpr std::array<NodeDef, 13> NodeDefs = {{
    {-1, 0, -1}, // CPU
    {-1, 1, -1}, // RAM
    {-1, 2, -1}, // Display Device
    {-1, 3, -1}, // Power Supply
    {3, 3, -1},  //   Battery1
    {4, 3, 1},   //     Basic
    {4, 3, 1},   //     Advanced
    {3, 3, -1},  //   Battery2
    {7, 3, 2},   //     Basic
    {7, 3, 2},   //     Advanced
    {-1, 4, -1}, // System
    {-1, 5, -1}, // HDD
    {-1, 6, -1}, // library
}};

// Takes the depth-first index of NodeDefs. The digit added for indexes 4 and 7 is part of the text
// that MayExpand rebuilds to recognise a battery node, so the two must be changed together.
QString NodeText(int index)
{
    switch (index) {
    case 0: return LT("CPU_Info");
    case 1: return LT("RAM_Info");
    case 2: return LT("DD_Info");
    case 3: return LT("PS_Info");
    case 4: return LT("PS_BATTERIES") + QStringLiteral("1");
    case 7: return LT("PS_BATTERIES") + QStringLiteral("2");
    case 5:
    case 8: return LT("PS_B_Info");
    case 6:
    case 9: return LT("PS_A_Info");
    case 10: return LT("SYS_Info");
    case 11: return LT("HDD_Info");
    default: return LT("INF_Info");
    }
}

// The image list: processor, memory module, display adapter, power supply,
// computer, hard disk, document.
QIcon TreeIcon(int index)
{
    static const char* const files[7] = {"info_cpu", "info_memory", "info_display", "info_power",
                                         "info_computer", "info_disk", "info_document"};
    const QPixmap pm(QStringLiteral(":/quorvel/%1.png").arg(QLatin1String(files[index])));
    QIcon icon;
    // Each mode gets the pixmap itself, because QIcon would otherwise let the style derive a
    // tinted one for the selected state.
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Selected); // the same picture when selected
    icon.addPixmap(pm, QIcon::Active);
    return icon;
}

constexpr int BatteryTagRole = Qt::UserRole + 1;

} // namespace

TFInfo::TFInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    SetUpDialogWindow(this, QStringLiteral("Quorvel - System Info"), QSize(417, 386));
    setModal(true);

    Background = new TBackgroundBox(this);
    Background->setGeometry(0, 0, 417, 386);
    Banner = new TPictureBox(this);
    Banner->setGeometry(8, 8, 401, 49);
    TreeFrame = new TPanelBox(this);
    TreeFrame->setGeometry(8, 64, 153, 281);

    CategoryTree = new QTreeWidget(this);
    // Four pixels inside TreeFrame on every side: 153 - 8 = 145 wide and 281 - 8 = 273 high.
    CategoryTree->setGeometry(12, 68, 145, 273);
    CategoryTree->setFrameShape(QFrame::NoFrame);
    CategoryTree->setHeaderHidden(true);
    CategoryTree->setColumnCount(1);
    CategoryTree->setIndentation(19);
    CategoryTree->setIconSize(QSize(16, 16));
    CategoryTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CategoryTree->setSelectionMode(QAbstractItemView::SingleSelection);
    CategoryTree->setFont(LabelFont(13));
    CategoryTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    CategoryTree->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: #0066FF; color: white; border: none; outline: none; }"
        "QTreeWidget::item { color: white; }"
        "QTreeWidget::item:selected { background: #0099FF; color: white; }"));
    std::array<QTreeWidgetItem*, 13> nodes{};
    for (size_t i = 0; i < NodeDefs.size(); ++i) {
        const NodeDef& d = NodeDefs[i];
        QTreeWidgetItem* item = d.Parent < 0 ? new QTreeWidgetItem(CategoryTree)
                                             : new QTreeWidgetItem(nodes[size_t(d.Parent)]);
        item->setIcon(0, TreeIcon(d.Icon));
        item->setData(0, BatteryTagRole, d.Tag);
        nodes[i] = item;
    }
    // The signal comes after the node has opened, so a refusal means collapsing it again.
    connect(CategoryTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        Guarded("information tree", [&] {
            if (!MayExpand(item))
                CategoryTree->collapseItem(item);
        });
    });
    connect(CategoryTree, &QTreeWidget::currentItemChanged, this, [this] { PageBox->update(); });

    PageBox = new TPaintBox(this);
    PageBox->setGeometry(168, 64, InfoPageWidth, InfoPageHeight);
    // The pages are worked out anew at each painting, so a new selection or record needs no more
    // than an update. Without a current node the list is empty and no rows are drawn.
    PageBox->OnPaint = [this](QPainter& p, const QSize& box) {
        QTreeWidgetItem* current = CategoryTree->currentItem();
        const std::vector<InfoPageRef> pages =
            current ? InfoPagesFor(current->text(0), BatteryTag(current), SystemInfo) : std::vector<InfoPageRef>{};
        PaintInfoPages(p, box, pages, SystemInfo);
    };

    if (FMenu)
        Banner->SetPicture(FMenu->Banner->Picture());

    // The order of adding gives the item numbers, 0 for Report and 1 for Ok, which SetTexts and
    // FitPageWidth use.
    TXKButtons& bar = InfoButtons();
    bar.AddButton(8, 352, 77, 26, LT("ButtonReport"));
    bar.Item(0).OnClick = [this] { ReportAction(); };
    bar.AddButton(332, 352, 77, 26, LT("ButtonOk"));
    bar.Item(1).OnClick = [this] { OkAction(); };
    SetTexts();
}

TFInfo::~TFInfo()
{
    if (FInfo == this)
        FInfo = nullptr;
}

TXKButtons& TFInfo::InfoButtons()
{
    return Background->Buttons();
}

// The iterator also visits hidden and collapsed items, so hiding a battery does not shift the
// numbers of the nodes after it. An index outside the tree gives null.
QTreeWidgetItem* TFInfo::Node(int absoluteIndex) const
{
    int i = 0;
    for (QTreeWidgetItemIterator it(CategoryTree); *it; ++it, ++i)
        if (i == absoluteIndex)
            return *it;
    return nullptr;
}

int TFInfo::BatteryTag(const QTreeWidgetItem* node)
{
    return node ? node->data(0, BatteryTagRole).toInt() : -1;
}

// The texts are set before FitTreeLabels measures them. Page selection and MayExpand compare node
// texts with the current language's, so a change of language needs this call before the tree works
// again.
void TFInfo::SetTexts()
{
    int i = 0;
    for (QTreeWidgetItemIterator it(CategoryTree); *it; ++it, ++i)
        (*it)->setText(0, NodeText(i));
    InfoButtons().Item(0).Caption = LT("ButtonReport");
    InfoButtons().Item(1).Caption = LT("ButtonOk");
    ShowPresentBatteries();
    FitTreeLabels();
    FitPageWidth();
}

void TFInfo::FitPageWidth()
{
    int pageWidth = InfoPageWidthFor(SystemInfo, BasePageWidth);
    // The layout beside the page takes 417 - 241 = 176 pixels and 64 stay free on the screen, so a
    // screen 1366 wide allows a page of 1126. The outer maximum keeps the base width where a small
    // screen would allow less.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        pageWidth = std::max(BasePageWidth, std::min(pageWidth, screen->availableGeometry().width() - 64 -
                                                                   (BaseWidth - BasePageWidth)));
    const int width = BaseWidth + pageWidth - BasePageWidth;
    if (width == this->width())
        return;
    // Must run before the resize, while width() still gives the old value: growing from 417 to 476
    // moves the window 29 pixels left.
    move(x() - (width - this->width()) / 2, y()); // the centre stays
    setFixedSize(width, height());
    Background->setGeometry(0, 0, width, height());
    PageBox->setGeometry(PageBox->x(), PageBox->y(), pageWidth, PageBox->height());
    InfoButtons().Item(1).Left = width - 8 - InfoButtons().Item(1).Width;
    Background->update();
}

void TFInfo::ShowPresentBatteries()
{
    for (int slot = 0; slot < 2; ++slot)
        if (QTreeWidgetItem* node = Node(BatteryNodeIndex[slot]))
            node->setHidden(!SystemInfo.BatterySlot[slot].Present);
}

void TFInfo::FitTreeLabels()
{
    QAbstractItemModel* model = CategoryTree->model();
    QAbstractItemDelegate* delegate = CategoryTree->itemDelegate();
    const int width = CategoryTree->width() - 2 * CategoryTree->frameWidth();
    const int rootIndent = CategoryTree->rootIsDecorated() ? 1 : 0;
    QStyleOptionViewItem option;
    option.initFrom(CategoryTree);
    option.decorationSize = CategoryTree->iconSize();
    // Depth first, as the model's indexes go.
    std::function<void(const QModelIndex&, int)> fit = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            // With a width of 145, an indentation of 19 and decorated roots, a root has 126 pixels
            // and a Basic node, at depth 2, has 88.
            const int room = width - CategoryTree->indentation() * (depth + rootIndent);
            // Starts from 13 each time, so a label shrunk for one language can grow back in the
            // next. The font goes into the model first because the delegate's size hint reads it
            // from there. A label still too wide at the minimum stays at that size.
            for (int pixels = 13; pixels >= TreeLabelMinPixels; --pixels) {
                model->setData(index, LabelFont(pixels), Qt::FontRole);
                if (delegate->sizeHint(option, index).width() <= room)
                    break;
            }
            fit(index, depth + 1);
        }
    };
    fit(QModelIndex(), 0);
}

// Recognises a battery node by its text, not its position; any other node may expand, and null may
// not.
bool TFInfo::MayExpand(const QTreeWidgetItem* node) const
{
    if (!node)
        return false;
    const QString text = node->text(0);
    for (int slot = 0; slot < 2; ++slot)
        if (text == LT("PS_BATTERIES") + QString::number(slot + 1) && !SystemInfo.BatterySlot[slot].Present)
            return false;
    return true;
}

void TFInfo::showEvent(QShowEvent* e)
{
    // The language and the batteries may have changed since construction, so everything is
    // refitted before the base class handles the showing.
    Guarded("information window", [this] { SetTexts(); });
    QDialog::showEvent(e);
}

void TFInfo::ReportAction()
{
    QFileDialog dialog(this);
    SetUpReportDialog(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SaveReportTo(dialog.selectedFiles().constFirst());
}

bool TFInfo::SaveReportTo(const QString& path)
{
    QStringList lines;
    try {
        // Success means that BuildReport returned without throwing; the lines it was handed are
        // dropped afterwards.
        BuildReport(lines, path, ReportTitle());
        return true;
    } catch (const std::exception& e) {
        Diag("report %s: %s", qPrintable(path), e.what());
    }
    return false;
}

void TFInfo::OkAction()
{
    close();
    if (FMenu)
        FMenu->repaint();
}
