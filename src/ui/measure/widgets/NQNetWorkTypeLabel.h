// A label that shows the current network technology by itself ("LTE",
// "UMTS", "GSM", ... or "WIFI"). It refreshes when it is created and on
// every cell-information notification of the radio monitor: the monitor's
// parse() refreshes the live signal data, the technology name (signal key
// 45) is read at once, and 0.1 s later the label shows "WIFI" when the
// network is reached through Wi-Fi (or another local network), else that
// name ("" when none is known). Each notification schedules its own delayed
// update, tied to the label; the last one scheduled wins.
#pragma once

#include "platform/net/system/NetworkManagerInfo.h"

#include <QLabel>
#include <functional>

class NQNetWorkTypeLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int ShowDelayMs = 100;

    using TechnologyNameSource = std::function<QString()>;
    using ReachabilitySource = std::function<NetworkReachability()>;

    // Observes the cell-information notification for its whole life and
    // refreshes once.
    explicit NQNetWorkTypeLabel(QWidget* parent = nullptr);
    ~NQNetWorkTypeLabel() override;

    // Reads the technology name now and shows it (or "WIFI") 0.1 s later.
    void cellInfoCallBack();
    // Shows "WIFI" when reachable through Wi-Fi, else the given name.
    void showNetwork(const QString& name);

    // Where every label reads the technology name and the reachability.
    // Defaults: NQCellMonitorParser's parse() then key 45 of the live signal
    // data; NetworkManagerInfo::reachability(). An empty function restores
    // the default.
    static void setTechnologyNameSource(TechnologyNameSource source);
    static void setReachabilitySource(ReachabilitySource source);
    static QString currentTechnologyName();
    static NetworkReachability currentReachability();

private:
    void initCellInfoNotify();
};
