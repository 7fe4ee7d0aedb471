#include "ui/InfoWindow.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "platform/Diag.h"
#include "report/Report.h"
#include "ui/Guarded.h"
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

#include <array>
#include <cmath>
#include <exception>
#include <functional>

TFInfo* FInfo = nullptr;

// --- Page texts -------------------------------------------------------------

QString TenthsText(int64_t tenths, const QLocale& locale)
{
    const bool negative = tenths < 0;
    const uint64_t a = negative ? uint64_t(-(tenths + 1)) + 1u : uint64_t(tenths);
    QString s = negative ? QStringLiteral("-") : QString();
    s += QString::number(a / 10u);
    if (a % 10u)
        s += locale.decimalPoint() + QString::number(a % 10u);
    return s;
}

QString InfoTemperatureText(uint32_t tenthsKelvin, const QLocale& locale)
{
    if (tenthsKelvin == 0xFFFFFFFFu)
        return LT("_PS_NOTC");
    // Temperature / 10 - 273, exact in tenths.
    return TenthsText(int64_t(tenthsKelvin) - 2730, locale) + QLatin1Char('C');
}

QString InfoCapacityRow(const QString& label, uint32_t value, bool relative, int32_t designVoltage)
{
    QString row = label + QStringLiteral(" : ") + QString::number(value);
    if (relative)
        return row;
    row += LT("_PS_MWH");
    if (!DesignVoltageKnown(designVoltage))
        return row;
    const double volts = double(uint32_t(designVoltage)) / 1000.0;
    const double mah = std::nearbyint(double(value) / volts); // halves to even
    return row + QStringLiteral("  (") + QString::number(qint64(mah)) + LT("_PS_MAH") + QLatin1Char(')');
}

QString InfoDesignCapacityRow(uint32_t designed, bool relative, int32_t designVoltage)
{
    if (!relative && !DesignedCapacityKnown(designed))
        return LT("_PS_DCAPACITY") + QStringLiteral(" : ") + LT("_PS_NOTSUPPORTED");
    return InfoCapacityRow(LT("_PS_DCAPACITY"), designed, relative, designVoltage);
}

QString InfoCurrentVoltageRow(uint32_t voltage, const QLocale& locale)
{
    const QString label = LT("_PS_VOLTAGE") + QStringLiteral(" : ");
    if (!CurrentVoltageKnown(voltage))
        return label + LT("_PS_NOTSUPPORTED");
    return label + VoltageText(voltage, locale);
}

QString InfoDesignVoltageRow(int32_t designVoltage, const QLocale& locale)
{
    const QString label = LT("_PS_DESVOLTAGE") + QStringLiteral(" : ");
    if (!DesignVoltageKnown(designVoltage))
        return label + LT("_PS_NOTSUPPORTED");
    return label + VoltageText(uint32_t(designVoltage), locale);
}

QString InfoShaderText(const QString& version, const QString& noneText)
{
    return version == QLatin1String("0.0") ? noneText : version;
}

namespace {

QString Short(const QVShortString& s)
{
    return ShortStringToQString(s);
}

InfoRow H(int y, const QString& text)
{
    return {y, true, text};
}
InfoRow V(int y, const QString& text)
{
    return {y, false, text};
}

std::vector<InfoRow> CpuRows(const QVSystemInfo& s)
{
    return {
        H(9, LT("_CPU_CPU")),
        V(25, s.CpuVendor),
        V(41, s.CpuName),
        H(57, LT("_CPU_CLOCK")),
        V(73, QString::number(s.CpuClock) + QStringLiteral(" Mhz")),
        H(89, LT("_CPU_EXT")),
        V(105, s.CpuExtensions),
        H(121, QStringLiteral("Family, Model, Stepping.")),
        V(137, QStringLiteral("Family: %1     Model: %2     Stepping: %3")
                   .arg(s.CpuFamily)
                   .arg(s.CpuModel)
                   .arg(s.CpuStepping)),
        H(153, LT("_CPU_CACHE")),
        V(169, LT("_CPU_L1I") + QString::number(s.CacheL1Code) + QStringLiteral(" Kb")),
        V(185, LT("_CPU_L1D") + QString::number(s.CacheL1Data) + QStringLiteral(" Kb")),
        V(201, LT("_CPU_L2D") + QString::number(s.CacheL2) + QStringLiteral(" Kb")),
    };
}

std::vector<InfoRow> RamRows(const QVSystemInfo& s)
{
    return {
        H(9, LT("_RAM_RAM")),
        V(25, QString::number((s.TotalMemory >> 20) + 1) + QStringLiteral(" Mb RAM")),
        H(41, LT("_RAM_LOAD")),
        V(57, QString::number(s.MemoryLoad) + QLatin1Char('%')),
    };
}

std::vector<InfoRow> DisplayRows(const QVSystemInfo& s)
{
    const QVDisplayDevice& d = s.Display;
    return {
        H(9, LT("_DD_GLRENDERER")),
        V(25, d.GLRenderer),
        H(41, LT("_DD_GLVERSION")),
        V(57, d.GLVersion),
        H(73, LT("_DD_ADAPTER")),
        V(89, d.Adapter),
        H(105, LT("_DD_RESOLUTION")),
        V(121, d.Resolution),
        H(137, LT("_DD_PS")),
        V(153, InfoShaderText(d.PixelShader, LT("_DD_NOPS"))),
        H(169, LT("_DD_VS")),
        V(185, InfoShaderText(d.VertexShader, LT("_DD_NOVS"))),
        H(201, LT("_DD_SERVER")),
        V(217, d.Server),
    };
}

std::vector<InfoRow> PowerSupplyRows(const QVSystemInfo& s)
{
    const int count = (s.BatterySlot[0].Present ? 1 : 0) + (s.BatterySlot[1].Present ? 1 : 0);
    return {
        H(9, LT("_PS_BATCOUNT")),
        V(25, QString::number(count) + QLatin1Char(' ') + LT("_PS_BATAVAIL")),
    };
}

std::vector<InfoRow> BasicRows(const BatteryInfo& b, const QLocale& locale)
{
    const bool relative = b.CapacityRelative != 0;
    const int32_t dv = b.DesignVoltage;
    return {
        H(9, LT("_PS_NAME")),
        V(25, Short(b.DeviceName)),
        H(41, LT("_PS_MANNAME")),
        V(57, Short(b.ManufactureName)),
        H(73, LT("_PS_SERIAL")),
        V(89, Short(b.SerialNumber)),
        H(105, LT("_PS_UID")),
        V(121, Short(b.UniqueID)),
        H(137, LT("_PS_ELECTRIC")),
        V(153, InfoDesignCapacityRow(b.DesignedCapacity, relative, dv)),
        V(169, InfoCapacityRow(LT("_PS_FCCAPACITY"), b.FullChargedCapacity, relative, dv)),
        V(185, InfoCapacityRow(LT("_PS_CAPACITY"), b.Status.Capacity, relative, dv)),
        V(201, InfoCurrentVoltageRow(b.Status.Voltage, locale)),
        V(217, InfoDesignVoltageRow(dv, locale)),
    };
}

std::vector<InfoRow> AdvancedRows(const BatteryInfo& b, const QLocale& locale)
{
    const BatteryManDate date = b.ManufactureDate;
    const uint32_t cycles = b.CycleCount;
    auto support = [](uint8_t flag) { return flag ? LT("_PS_SUPPORTED") : LT("_PS_NOTSUPPORTED"); };
    return {
        H(9, LT("_PS_TEMPERATURE")),
        V(25, InfoTemperatureText(b.Temperature, locale)),
        H(41, LT("_PS_CHEMISTRY")),
        V(57, Short(b.Chemistry)),
        H(73, LT("_PS_DATE")),
        V(89, QStringLiteral("%1/%2/%3").arg(date.Day).arg(date.Month).arg(date.Year)),
        H(105, LT("_PS_CYCLES")),
        V(121, cycles == 0 ? LT("_PS_NOCC") : QString::number(cycles)),
        H(137, LT("_PS_DISCRGSUP")),
        V(153, support(b.DischargeSupported)),
        H(169, LT("_PS_CRGSUP")),
        V(185, support(b.ChargeSupported)),
        H(201, LT("_PS_CELLSCOUNT")),
        V(217, b.CellCount == 255 ? LT("_PS_NOTSUPPORTED") : QString::number(b.CellCount)),
    };
}

std::vector<InfoRow> SystemRows(const QVSystemInfo& s)
{
    return {
        H(9, LT("_SYS_MANUFACT")), V(25, s.SystemManufacturer), H(41, LT("_SYS_MODEL")),
        V(57, s.SystemModel),      H(73, LT("_SYS_OS")),         V(89, s.OSName),
    };
}

std::vector<InfoRow> DiskRows(const QVSystemInfo& s)
{
    return {
        H(9, QStringLiteral("S.M.A.R.T.")),
        V(25, s.SmartEnabled ? QStringLiteral("Supported and Enabled")
                             : QStringLiteral("Don't Supported or not Enabled")),
        H(41, LT("_HDD_MODEL")),
        V(57, s.DiskModel),
        H(73, LT("_HDD_SERIAL")),
        V(89, s.DiskSerial),
        H(105, LT("_HDD_FIRMWARE")),
        V(121, s.DiskFirmware),
    };
}

std::vector<InfoRow> LibraryRows(const QVSystemInfo& s)
{
    const DllInfo& l = s.LibraryInfo;
    return {
        H(9, LT("_INF_VERSION")), V(25, Short(l.Version)),       H(41, LT("_INF_DATE")), V(57, Short(l.Date)),
        H(73, LT("_INF_COMPAT")), V(89, Short(l.Compatibility)), H(105, LT("_INF_OS")),  V(121, Short(l.OS)),
    };
}

} // namespace

std::vector<InfoPageRef> InfoPagesFor(const QString& text, int batteryTag, const QVSystemInfo& info)
{
    std::vector<InfoPageRef> pages;
    const struct {
        const char* key;
        InfoPageKind kind;
    } categories[] = {
        {"CPU_Info", InfoPageKind::Cpu},         {"RAM_Info", InfoPageKind::Ram},
        {"DD_Info", InfoPageKind::Display},      {"SYS_Info", InfoPageKind::System},
        {"HDD_Info", InfoPageKind::Disk},        {"PS_Info", InfoPageKind::PowerSupply},
        {"INF_Info", InfoPageKind::Library},
    };
    for (const auto& c : categories)
        if (text == LT(c.key))
            pages.push_back({c.kind, 0});
    if (batteryTag == 1 || batteryTag == 2) {
        const int slot = batteryTag - 1;
        if (text == LT("PS_B_Info"))
            pages.push_back({InfoPageKind::BatteryBasic, slot});
        if (text == LT("PS_A_Info"))
            pages.push_back({InfoPageKind::BatteryAdvanced, slot});
    }
    for (int slot = 0; slot < 2; ++slot)
        if (text == LT("PS_BATTERIES") + QString::number(slot + 1) && !info.BatterySlot[slot].Present)
            pages.push_back({InfoPageKind::NotAvailable, slot});
    return pages;
}

std::vector<InfoRow> InfoPageRows(const InfoPageRef& page, const QVSystemInfo& info, const QLocale& locale)
{
    switch (page.Kind) {
    case InfoPageKind::Cpu: return CpuRows(info);
    case InfoPageKind::Ram: return RamRows(info);
    case InfoPageKind::Display: return DisplayRows(info);
    case InfoPageKind::System: return SystemRows(info);
    case InfoPageKind::Disk: return DiskRows(info);
    case InfoPageKind::PowerSupply: return PowerSupplyRows(info);
    case InfoPageKind::Library: return LibraryRows(info);
    case InfoPageKind::BatteryBasic: return BasicRows(info.BatterySlot[page.Slot & 1], locale);
    case InfoPageKind::BatteryAdvanced: return AdvancedRows(info.BatterySlot[page.Slot & 1], locale);
    case InfoPageKind::NotAvailable: return {H(9, LT("_PS_NOCURBAT"))};
    }
    return {};
}

void PaintInfoPages(QPainter& p, const QSize& box, const std::vector<InfoPageRef>& pages, const QVSystemInfo& info)
{
    PaintPanelFrame(p, box);
    // Clear the page inside the frame: (4, 4) to (W - 4, H - 4), right and
    // bottom edges excluded.
    p.fillRect(QRect(4, 4, box.width() - 8, box.height() - 8), qvcolor::Window);
    const QFont heading = LabelFont(InfoHeadingPixels);
    const QFont value = LabelFont(InfoValuePixels);
    for (const InfoPageRef& page : pages) {
        for (const InfoRow& row : InfoPageRows(page, info)) {
            const QFont& f = row.Heading ? heading : value;
            const QFontMetrics fm(f);
            const int x = row.Heading ? 17 : 9;
            // The text's cell is filled with the page colour first, so a page
            // painted over another replaces the texts it covers.
            p.fillRect(QRect(x, row.Y, fm.horizontalAdvance(row.Text), fm.height()), qvcolor::Window);
            p.setFont(f);
            p.setPen(qvcolor::Frame);
            p.drawText(x, row.Y + fm.ascent(), row.Text);
        }
    }
}

void SetUpReportDialog(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("HTML files (*.html)"));
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.selectFile(QStringLiteral("report.html"));
}

// --- The window -------------------------------------------------------------

namespace {

struct NodeDef {
    int Parent; // absolute index, -1 for a root
    int Icon;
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
    connect(CategoryTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        Guarded("information tree", [&] {
            if (!MayExpand(item))
                CategoryTree->collapseItem(item);
        });
    });
    connect(CategoryTree, &QTreeWidget::currentItemChanged, this, [this] { PageBox->update(); });

    PageBox = new TPaintBox(this);
    PageBox->setGeometry(168, 64, 241, 281);
    PageBox->OnPaint = [this](QPainter& p, const QSize& box) {
        QTreeWidgetItem* current = CategoryTree->currentItem();
        const std::vector<InfoPageRef> pages =
            current ? InfoPagesFor(current->text(0), BatteryTag(current), SystemInfo) : std::vector<InfoPageRef>{};
        PaintInfoPages(p, box, pages, SystemInfo);
    };

    if (FMenu)
        Banner->SetPicture(FMenu->Banner->Picture());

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

void TFInfo::SetTexts()
{
    int i = 0;
    for (QTreeWidgetItemIterator it(CategoryTree); *it; ++it, ++i)
        (*it)->setText(0, NodeText(i));
    InfoButtons().Item(0).Caption = LT("ButtonReport");
    InfoButtons().Item(1).Caption = LT("ButtonOk");
    FitTreeLabels();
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
            const int room = width - CategoryTree->indentation() * (depth + rootIndent);
            for (int pixels = 13; pixels >= 8; --pixels) {
                model->setData(index, LabelFont(pixels), Qt::FontRole);
                if (delegate->sizeHint(option, index).width() <= room)
                    break;
            }
            fit(index, depth + 1);
        }
    };
    fit(QModelIndex(), 0);
}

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
