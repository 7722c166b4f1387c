// The current-network screen (storyboard identifier "CurrentNetworkVID",
// opened from the home screen's "当前网络"): the serving cell as the radio
// monitor sees it, one row per value that the serving cell's technology has
// (operator and network type first), a scrolling chart of the serving
// signal sampled once a second, the time of the last refresh above it (or,
// where the platform cannot read cells at all, a note saying so instead)
// and a last row "邻小区" that opens the neighbour-cell list.
//
// Rows after "运营商" and "网络类型", by the serving technology:
//   LTE                    MCC MNC TAC ECI eNBID CI PCI 场强(dBm) BandClass E-ARFCN SINR RSSI
//   UnknownTech1, TD-SCDMA MCC MNC UARFCN LAC CI 场强(dBm)
//   CDMA 1x                MCC MNC SID NID BID 场强(dBm) Ecio
//   GSM                    MCC MNC LAC CI 场强
//   anything else          MCC MNC 场强
// A value that is missing or an empty text gives no row; so do the radio
// data's words for "nothing known": a signal of 0 and the technology name
// "Unknown" (no serving cell and no bearer).
// Without a single row the table is empty, "邻小区" included.
//
// The screen refreshes on every cell-monitor update, when it appears and on
// every tick of its one-second timer, which also feeds the chart with the
// serving signal (when known). It stores nothing. Main thread only.
#pragma once

#include "platform/ui/TableViewController.h"
#include "ui/measure/widgets/NQLineChartView.h"

#include <QLabel>

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QTimer;

class NQNetworkViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("CurrentNetworkVID");
    static inline const QString NeighborIdentifier = QStringLiteral("NQNeighborVCID");
    static inline const QString NeighborTitle = QStringLiteral("邻小区");
    static inline const QString ItemCellIdentifier = QStringLiteral("itemInfo");
    static inline const QString NeighborCellIdentifier = QStringLiteral("neighbor");
    static inline const QString UnknownTechnology = QStringLiteral("Unknown");
    static inline const QString ChartTitle = QStringLiteral("场强(dBm)");
    static inline const QString UpdateTimeFormat = QStringLiteral("数据更新时间：%1");
    // The note that replaces the update time where cells cannot be read,
    // one for each reason the telephony layer knows.
    static inline const QString NoModemManagerNote = QStringLiteral(
        "注: ModemManager 服务未运行，无法读取基站网络信息。启动该服务后，本页将自动显示基站信息。");
    static inline const QString NoModemNote = QStringLiteral(
        "注: 未找到调制解调器，无法读取基站网络信息。接入调制解调器后，本页将自动显示基站信息。");
    static inline const QString NoCellInfoNote = QStringLiteral(
        "注: 调制解调器不提供基站信息（既无小区列表，也无位置区信息），无法显示基站网络信息。");
    static constexpr int ChartValueOffset = -140;
    static constexpr int SampleIntervalMs = 1000;
    static inline const QString ScreenTitle = QStringLiteral("当前网络");
    // The chart in the section header, centred as at (15, 10) on the
    // 320-point design.
    static constexpr int HeaderHeight = 140;
    static constexpr int ChartTop = 10;
    static constexpr int ChartWidth = 290;
    static constexpr int ChartHeight = 120;
    static constexpr int ItemRowHeight = 30;
    static constexpr int NeighborRowHeight = 44;

    NQNetworkViewController();
    ~NQNetworkViewController() override;

    // The refresh: parse, rebuild the rows, renew the update label, reload.
    void cellInfoCallBack();
    // Appends one row unless the value is missing, an empty text, or the
    // label is already listed (the first value wins).
    void addServerCellInfoItem(const QString& label, const QVariant& value);
    // One chart sample: a refresh, then the serving signal onto the chart
    // when it is not 0.
    void secondTimerMethod();

    const QStringList& sortArray() const { return m_sortArray; }
    const QVariantMap& serverCell() const { return m_serverCell; }
    int rscp() const { return m_rscp; }
    NQLineChartView* lineChartView() const { return m_lineChartView; }
    QLabel* updateTime() const { return m_updateTime; }
    QTimer* sessionSecondCountTimer() const { return m_timer; }
    // The text of a value as a row shows it.
    static QString valueText(const QVariant& value);

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForHeaderInSection(TableView* tableView, int section) override;
    QWidget* tableViewViewForHeaderInSection(TableView* tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void observeCellInfo();
    void addSignalItem(const QVariant& value, bool withUnit);
    void renewUpdateLabel();

    QStringList m_sortArray;
    QVariantMap m_serverCell;
    int m_rscp = 0;
    QPointer<NQLineChartView> m_lineChartView;
    QPointer<QLabel> m_updateTime;
    QTimer* m_timer = nullptr;
    bool m_observingCellInfo = false;
};
