// A one-line address control: an editable field (placeholder
// "请输入测试地址") with an arrow at its right end that drops down a list of
// known addresses; picking one writes it into the field. The list is not a
// child of the control but of the host's container (supView), laid out in
// the container's coordinates right under the control; the control makes
// the container 400 points high while its list opens and 30 when it closes.
// Opening one control closes the other open controls of the same container.
//
// The host sets titlesList, arrowImgName and supView (and the delegate)
// before defaultSettings(); the control must be a direct child of supView.
// Opening and closing take 0.3 s (at once when the screen layer's
// animations are off); isOpen changes when they end.
#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class NQComboBoxView;
class QLabel;
class QPushButton;
class TextField;

class NQComboBoxViewDelegate {
public:
    virtual ~NQComboBoxViewDelegate() = default;
    virtual void selectAtIndex(int index, NQComboBoxView* comboBox) {}
};

class NQComboBoxView : public QWidget, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal ClosedContainerHeight = 30.0;
    static constexpr qreal OpenContainerHeight = 400.0;
    static constexpr qreal DefaultListHeight = 180.0;
    static constexpr int AnimationMs = 300;
    static constexpr int DeselectDelayMs = 200;
    static constexpr int CellLabelTag = 1000;
    static inline const QString CellIdentifier = QStringLiteral("cellIndentifier");
    static inline const QString Placeholder = QStringLiteral("请输入测试地址");

    explicit NQComboBoxView(const QRect& frame, QWidget* parent = nullptr);
    ~NQComboBoxView() override;

    TextField* DestField() const { return m_destField; }
    QStringList titlesList() const { return m_titlesList; }
    void setTitlesList(const QStringList& titles) { m_titlesList = titles; }
    int defaultIndex() const { return m_defaultIndex; }
    void setDefaultIndex(int index) { m_defaultIndex = index; }
    float tableHeight() const { return m_tableHeight; }
    void setTableHeight(float height) { m_tableHeight = height; }
    QString arrowImgName() const { return m_arrowImgName; }
    void setArrowImgName(const QString& name) { m_arrowImgName = name; }
    QLabel* arrow() const { return m_arrow; }
    // Half turns the arrow has made (odd: pointing up).
    int arrowTurns() const { return m_arrowTurns; }
    void turnArrow();
    TableView* listTable() const { return m_listTable; }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool open) { m_isOpen = open; }
    QWidget* supView() const { return m_supView; }
    void setSupView(QWidget* view) { m_supView = view; }
    NQComboBoxViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(NQComboBoxViewDelegate* delegate) { m_delegate = delegate; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    void defaultSettings();
    void reloadData();
    void tapAction();
    void closeOtherCombox();
    void deSelectedRow();
    // The button that covers the control (its right part shows the arrow).
    QPushButton* button() const { return m_button; }

    // The open list's height for a list top (container y) and a screen
    // height: tableHeight, or 180 when it is 0 or less, cut so that the
    // list ends at the screen's bottom.
    static qreal openListHeight(float tableHeight, qreal listTop, qreal screenHeight);
    // The height of the main screen (the key window, else the design phone).
    static qreal screenHeight();

    // Runs an animation of a widget's frame over 0.3 s, then done (at once
    // when the screen layer's animations are off).
    static void animateFrame(QWidget* widget, const QRect& to, std::function<void()> done);

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

private:
    void setSupViewHeight(qreal height);
    void fillFieldFromList();

    TextField* m_destField = nullptr;
    QStringList m_titlesList;
    int m_defaultIndex = 0;
    float m_tableHeight = 0;
    QString m_arrowImgName;
    QLabel* m_arrow = nullptr;
    int m_arrowTurns = 0;
    QPointer<TableView> m_listTable;
    bool m_isOpen = false;
    QPointer<QWidget> m_supView;
    WeakDelegate<NQComboBoxViewDelegate> m_delegate;
    QPushButton* m_button = nullptr;
    int m_tag = 0;
};
