// The single-choice list (storyboard identifier "SelectionVCID"): one row
// per option text, a checkmark on the current choice. The opener sets the
// kind of choice (`type`, also the title), the options, the current index
// and itself as delegate, then pushes the list. A tapped row is reported to
// the delegate at once and then carries the checkmark; the list stays open
// until the tester goes back and stores nothing.
//
// For the kind "发生时间" (the complaint form's time of the problem) a
// choice other than the first leaves the lower 220 points of the screen
// free for the date picker that the form lays over it.
#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>
#include <QStringList>

class NQSelectionViewControllerDelegate {
public:
    virtual ~NQSelectionViewControllerDelegate() = default;
    // The tapped row's index and the list's kind.
    virtual void NQSelectionViewControllerSelectedIndex(int index, const QString& type) {}
};

class NQSelectionViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(QStringList typeArray READ typeArray WRITE setTypeArray)
    Q_PROPERTY(int currentSelect READ currentSelect WRITE setCurrentSelect)
    // The delegate for openers that hand it over as an object: taken when
    // it implements NQSelectionViewControllerDelegate.
    Q_PROPERTY(QObject* delegate READ delegateObject WRITE setDelegateObject)
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("SelectionVCID");
    static inline const QString CellIdentifier = QStringLiteral("Cell");
    // The kind whose later options make room for a date picker.
    static inline const QString TimeType = QStringLiteral("发生时间");
    static constexpr int DatePickerRoom = 220;

    NQSelectionViewController();

    QString type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    QStringList typeArray() const { return m_typeArray; }
    void setTypeArray(const QStringList& options) { m_typeArray = options; }
    int currentSelect() const { return m_currentSelect; }
    void setCurrentSelect(int index) { m_currentSelect = index; }

    // Not kept alive: the opener lies below the list in the navigation
    // stack and outlives it.
    NQSelectionViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(NQSelectionViewControllerDelegate* delegate) { m_delegate = delegate; }
    QObject* delegateObject() const;
    void setDelegateObject(QObject* object);

    TableView* selfTableView();

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutTable();

    QString m_type;
    QStringList m_typeArray;
    int m_currentSelect = 0;
    WeakDelegate<NQSelectionViewControllerDelegate> m_delegate;
    QPointer<TableView> m_tableView;
    // The table leaves the date picker's room free (kind "发生时间").
    bool m_leavesPickerRoom = false;
};
