// The system information window: a tree of categories on the left, the
// selected category's page painted as text on the right, a Report button
// that saves the HTML report and an Ok button.  Everything shown comes from
// SystemInfo, filled at start-up; the window queries nothing itself.
#pragma once

#include <QDialog>
#include <QString>

class QFileDialog;
class QTreeWidget;
class QTreeWidgetItem;
class TBackgroundBox;
class TPaintBox;
class TPanelBox;
class TPictureBox;
class TXKButtons;

// The Report button's save dialog: HTML files, "report.html" offered, and
// ".html" added by the dialog itself to a name without a suffix, so that
// the dialog's question about replacing an existing file is asked for the
// name that is written.
void SetUpReportDialog(QFileDialog& dialog);

class TFInfo : public QDialog {
    Q_OBJECT
public:
    // The creation handler: banner copied from the main window (when it
    // exists), the tree, the button bar with Report and Ok.
    explicit TFInfo(QWidget* parent = nullptr);
    ~TFInfo() override;

    // Texts of all thirteen nodes and both buttons from the current
    // language; a label that would be cut at the tree's width gets a
    // smaller font (FitTreeLabels); the nodes of absent batteries hidden
    // (ShowPresentBatteries).
    void SetTexts();
    // Each node's label font: 13 pixels, a pixel smaller at a time (down to
    // TreeLabelMinPixels, still readable) while the label with its icon is
    // wider than the node's room in the tree (the tree's width less the
    // node's indentation).  The tree keeps its size and place.
    void FitTreeLabels();
    // The window as wide as its pages need to show every row uncut in the
    // current language (InfoPageWidthFor), at least the 417 pixels of its
    // layout and no wider than the screen: the page box and the Ok button
    // move with the right edge; the banner, tree and Report button stay.
    void FitPageWidth();
    static constexpr int BaseWidth = 417;
    static constexpr int BasePageWidth = 241;
    // The Battery1/Battery2 node shown only while its slot is present: with
    // one battery the tree has one battery node.
    void ShowPresentBatteries();
    static constexpr int TreeLabelMinPixels = 11;
    // The absolute indexes of the Battery1 and Battery2 nodes.
    static constexpr int BatteryNodeIndex[2] = {4, 7};
    // Whether a node may expand: the Battery1/Battery2 node only while its
    // slot is present.
    bool MayExpand(const QTreeWidgetItem* node) const;
    // The node at an absolute index (depth first, 0..12).
    QTreeWidgetItem* Node(int absoluteIndex) const;
    // The battery tag of a node: 1 or 2 under a battery, -1 elsewhere.
    static int BatteryTag(const QTreeWidgetItem* node);

    // The Report action: the save dialog, then SaveReportTo.
    void ReportAction();
    // Writes the report to path; false when it cannot be written (the
    // window shows no message).
    bool SaveReportTo(const QString& path);
    // The Ok action: close, repaint the main window.
    void OkAction();

    TXKButtons& InfoButtons();

    TBackgroundBox* Background = nullptr; // background and button bar
    TPictureBox* Banner = nullptr;        // banner
    TPanelBox* TreeFrame = nullptr;       // frame around the tree
    QTreeWidget* CategoryTree = nullptr;  // categories
    TPaintBox* PageBox = nullptr;         // the page

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFInfo* FInfo;
