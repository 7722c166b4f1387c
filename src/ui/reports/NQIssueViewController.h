// The complaint screen (storyboard identifier "NQIssueViewController"). Its
// first page is a form: when and where a network problem happened, how
// often, whether it concerns voice calls or data, what went wrong, and a
// free description. Submitting stores one complaint (Feedback_Report) with
// a fresh signal snapshot and, a tenth of a second later, starts the report
// upload of the base screen. The second page shows the complaint web page
// of the test server for this device and phone number.
//
// Each choice opens the single-choice list ("SelectionVCID"); the list
// reports back through NQSelectionViewControllerSelectedIndex and is told
// apart by its kind (the row's title). "设置日期时间" lays a date wheel over
// the lower part of the list; "其他位置" asks for the place in an alert.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "ui/reports/NQLogUploadViewController.h"
#include "ui/reports/NQSelectionViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <memory>

class WebPage;

class NQIssueViewController : public NQLogUploadViewController,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public NQSelectionViewControllerDelegate,
                              public AlertViewDelegate {
    Q_OBJECT
    // The screen that opened the form; kept for the opener's sake only.
    Q_PROPERTY(QObject* delegate READ delegateObject WRITE setDelegateObject)
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQIssueViewController");
    static inline const QString Title = QStringLiteral("投诉建议");
    static inline const QString CellIdentifier = QStringLiteral("Cell");
    // The text stored for an empty description or an unnamed place.
    static inline const QString None = QStringLiteral("无");
    static constexpr int FormRowHeight = 44;
    static constexpr int DescriptionRowHeight = 100;
    static constexpr int UploadDelayMs = 100;

    NQIssueViewController();
    ~NQIssueViewController() override;

    QObject* delegateObject() const { return m_delegateObject; }
    void setDelegateObject(QObject* object) { m_delegateObject = object; }

    // Choice lists.
    QStringList timeArray() const { return m_timeArray; }
    QStringList positionArray() const { return m_positionArray; }
    QStringList frequenceArray() const { return m_frequenceArray; }
    QStringList typeArray() const { return m_typeArray; }
    // The contents of a complaint class (0 voice, 1 data).
    QStringList contentArray(int typeIndex) const;

    // Form state.
    int timeCurrentIndex() const { return m_timeCurrentIndex; }
    int positionCurrentIndex() const { return m_positionCurrentIndex; }
    int frequenceCurrentIndex() const { return m_frequenceCurrentIndex; }
    int typeCurrentIndex() const { return m_typeCurrentIndex; }
    int contentCurrentIndex() const { return m_contentCurrentIndex; }
    QString locationStr() const { return m_locationStr; }
    QString detailTextViewText() const { return m_detailTextViewText; }

    // Outlets.
    TableView* selfTableView() const { return m_tableView; }
    DatePicker* datePicker() const { return m_datePicker; }
    TextView* detailTextView() const { return m_detailTextView; }
    SegmentedControl* issueSwitch() const { return m_switch; }
    QPushButton* submitButton() const { return m_submitButton; }
    // The complaint page (made when first shown; null until then or
    // without the web engine).
    WebPage* feedbackWebView() const { return m_webView.get(); }
    QWidget* webToolbar() const { return m_webToolbar; }
    QLabel* webFailureLabel() const { return m_webFailureLabel; }
    // The complaint page address for this device and phone number.
    static QString feedbackPageURL();

    // Storyboard actions.
    void submitButtonAction();
    void issueSwitchAction();
    void webBackAction();
    void webRefreshAction();
    // The web view finished a load (ok false: it failed).
    void webViewDidFinishLoad(bool ok);

    void NQSelectionViewControllerSelectedIndex(int index, const QString& type) override;
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    // The place alert of "其他位置", while it is shown.
    AlertView* positionAlert() const { return m_positionAlert; }

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPages();
    void openChoiceList(int row);
    QStringList listOfRow(int row) const;
    int indexOfRow(int row) const;
    void textViewDidBeginEditing();
    void textViewDidEndEditing();
    // The description view gives up the keyboard, storing its text.
    void resignDescription();
    void ensureWebView();

    QPointer<QObject> m_delegateObject;
    QStringList m_timeArray, m_positionArray, m_frequenceArray, m_typeArray;
    QList<QStringList> m_contentArrays;
    int m_timeCurrentIndex = 0;
    int m_positionCurrentIndex = 0;
    int m_frequenceCurrentIndex = 0;
    int m_typeCurrentIndex = 0;
    int m_contentCurrentIndex = 0;
    QString m_locationStr;
    QString m_detailTextViewText;

    QPointer<QWidget> m_pages;
    QPointer<SegmentedControl> m_switch;
    QPointer<TableView> m_tableView;
    QPointer<QPushButton> m_submitButton;
    QPointer<DatePicker> m_datePicker;
    QPointer<TextView> m_detailTextView;
    std::unique_ptr<WebPage> m_webView;
    QString m_webViewError; // why there is no page view
    QPointer<QWidget> m_webArea;
    QPointer<QWidget> m_webToolbar;
    QPointer<QLabel> m_webFailureLabel;
    QPointer<AlertView> m_positionAlert;
};
