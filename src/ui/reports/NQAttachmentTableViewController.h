// The phone and network information screen (storyboard identifier
// "AttachmentVCID"): where the phone is, the network it uses with its inner
// and outer addresses, the software version, the phone model and system
// version. Read-only. While shown it refreshes the two addresses every two
// seconds on a worker thread until the outer address is known (more than
// seven characters), and stops refreshing when it goes out of sight. A tap
// on the address row opens the position map ("NQMapPositionVCID").
#pragma once

#include "platform/ui/TableViewController.h"

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <atomic>

class NQAttachmentTableViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("AttachmentVCID");
    static inline const QString Title = QStringLiteral("手机信息");
    static inline const QString CellIdentifier = QStringLiteral("Cell");
    static constexpr int UpdateIntervalMs = 2000;
    // An outer address longer than this is taken as known.
    static constexpr int KnownOuterAddressLength = 7;

    NQAttachmentTableViewController();
    ~NQAttachmentTableViewController() override;

    QMap<QString, QString> netInfoDic() const { return m_netInfoDic; }
    QList<QPair<QString, QString>> deviceInfoArray() const { return m_deviceInfoArray; }
    // Whether the network section was laid out for Wi-Fi (with "SSID").
    bool isWifiLayout() const { return m_wifi; }
    QTimer* updateTimer() const { return m_updateTimer; }
    bool isUpdating() const { return m_updateTimer && m_updateTimer->isActive(); }

    // One timer tick: the background refresh.
    void needUpdateData();
    // The refresh itself (worker thread): reads the two addresses and hands
    // them to the main thread.
    void updateData();
    void updateTableView(const QString& outerIP, const QString& innerIP);

    // The shown text of the outer address.
    static QString outerAddressText(const QString& address);
    // The cellular interface's IPv4 address; "" when there is none.
    static QString cellIPAddress();

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    QStringList networkTitles() const;
    void stopTimer();

    QMap<QString, QString> m_netInfoDic;
    QList<QPair<QString, QString>> m_deviceInfoArray;
    bool m_wifi = false;
    QPointer<QTimer> m_updateTimer;
    QThreadPool m_worker;
    std::atomic<bool> m_refreshRunning{false};
};
