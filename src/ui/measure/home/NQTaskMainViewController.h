// The test menu (page 0 of the function entry): the tester picks one test
// type. The types whose targets are chosen first (ping, DNS, HTTP page,
// video, traceroute) open the test-type pages; the rate tests (HTTP
// download and upload rate, FTP download and upload) start at once on the
// screen's own on-demand plan runner, which pushes the live screen. Every
// start first checks that the type's targets exist ("请先更新业务配置")
// and then that the network is reachable ("网络错误，请检查网络设置。").
// The ping, DNS and traceroute entries show only in the advanced mode
// (Function-Advance), read again each time the menu appears. The entry
// "网速测试" opens the speed-test type picker.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "plans/NQPlanClassDelegate.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

class NQActivePlanClass;
class NQMorePlansClass;

class NQTaskMainViewController : public ViewController, public NQPlanClassDelegate, public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("taskMainVCID");
    // The menu's height on the 320-point design: its last row and a margin.
    static constexpr qreal DesignHeight = 464;

    NQTaskMainViewController();
    ~NQTaskMainViewController() override;

    // The entries' actions (the sender is ignored).
    void startPing(QObject* sender = nullptr);
    void startDns(QObject* sender = nullptr);
    void startHttp(QObject* sender = nullptr);
    void startMedia(QObject* sender = nullptr);
    void startTraceRoute(QObject* sender = nullptr);
    void startHttpRate(QObject* sender = nullptr);
    void startHttpUploadRate(QObject* sender = nullptr);
    void startFtpDownload(QObject* sender = nullptr);
    void startFtpUpload(QObject* sender = nullptr);
    // Opens the speed-test type picker.
    void openSpeedTypeSelection(QObject* sender = nullptr);
    // The indoor survey menu (plans of test points with photographs): it
    // needs neither the test script nor a network to be opened.
    void openIndoor(QObject* sender = nullptr);
    static inline const QString IndoorMenuIdentifier = QStringLiteral("NQIndoorTableViewController");

    // True when the network is reachable; else shows the network alert.
    bool isNetworkActive();

    void prepareForSegue(StoryboardSegue& segue, const QVariant& sender) override;

    NQActivePlanClass* activeClass() const { return m_activeClass; }
    NQMorePlansClass* planClass() const { return m_planClass; }
    QPushButton* traceroutButton() const { return m_traceroutButton; }
    QLabel* tracerouteLabel() const { return m_tracerouteLabel; }
    QPushButton* dnsButton() const { return m_dnsButton; }
    QLabel* dnsLabel() const { return m_dnsLabel; }
    QPushButton* pingButton() const { return m_pingButton; }
    QLabel* pingLabel() const { return m_pingLabel; }
    // An entry by its action's name (for example "startHttpRate").
    QPushButton* entryButton(const QString& actionName) const;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    enum class Then { Pages, Plan };
    void start(int count, Then then, int code);
    void showConfigAlert();

    NQActivePlanClass* m_activeClass = nullptr;
    NQMorePlansClass* m_planClass = nullptr;
    QPointer<QPushButton> m_traceroutButton;
    QPointer<QLabel> m_tracerouteLabel;
    QPointer<QPushButton> m_dnsButton;
    QPointer<QLabel> m_dnsLabel;
    QPointer<QPushButton> m_pingButton;
    QPointer<QLabel> m_pingLabel;
    QPointer<QLabel> m_advancedHeading;
};
