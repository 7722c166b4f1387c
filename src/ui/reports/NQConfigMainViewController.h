// The service configuration menu (storyboard identifier
// "NQConfigMainViewController"): one row per test type whose target groups
// the tester may inspect and choose, and the update that fetches the
// operator's test script again. Ping, DNS and traceroute rows show only
// while the advanced functions are open. A row pushes the group list of its
// type. The home screen titles the menu "业务配置" and gives its navigation
// item the right button "更新配置", whose action is onBarButtonItemClick().
//
// The update runs the test-script request with the menu as its listener;
// while it runs a progress overlay lies over the whole navigation view (bar
// included) and the navigation controller's own item shows the busy state.
// Each outcome is told in an alert. The request belongs to the menu only so
// that a menu that goes away drops its exchange; the script download that
// follows a reply goes on by itself.
#pragma once

#include "config/NQSessionConfigRequest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewController.h"

#include <QPointer>

class NavigationItem;

class NQConfigMainViewController : public TableViewController,
                                   public NQSessionConfigRequestDelegate,
                                   public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQConfigMainViewController");
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");
    static constexpr int kResultAlertTag = 1;

    // One row of the menu: its text, the task type of the list it opens and
    // that list's title.
    struct Entry {
        QString text;
        int taskType;
        QString listTitle;
    };
    // Every row in order; the last three need the advanced functions.
    static const QList<Entry>& entries();

    NQConfigMainViewController();
    ~NQConfigMainViewController() override;

    // The update button's action: starts a test-script request.
    Q_INVOKABLE void onBarButtonItemClick();
    // Busy: the navigation controller's item hides its back button and its
    // right button reads "正在更新", disabled; idle undoes both.
    void setDownloadBtnStatus(bool busy);

    ProgressHUD* hud() const { return m_hud.data(); }
    // The request started last, while it lives (tests).
    NQSessionConfigRequest* configRequest() const { return m_request.data(); }
    // Tests shorten the time-out of the requests the menu starts (0: the
    // request's own).
    static void setRequestTimeoutMs(int ms);

    void onSessionConfigRequestStart() override;
    void onSessionConfigRequestSuccess() override;
    void onSessionConfigRequestFailed() override;
    void onSessionConfigRequestTimeout() override;

    // Button 0 of an alert whose delegate is the menu starts a request
    // without the overlay. The menu's own alerts have no delegate.
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void startRequest();
    void finishRequest(const QString& title);
    void ensureHud();
    NavigationItem* parentItem() const;

    QPointer<ProgressHUD> m_hud;
    QPointer<NQSessionConfigRequest> m_request;
    // The navigation controller's item the menu set its button on.
    QPointer<NavigationItem> m_parentItem;
};
