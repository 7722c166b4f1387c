// The report detail: one stored task run. Section 0 ("测试详情") holds the
// run's name, start and end times, the place and network type of the first
// target's result, and the radio context of that result's start snapshot;
// then one section ("测试目标 n") per tested target with that target's
// result rows, which depend on the task type.
//
// A target is a configuration row of the run's test item that has exactly
// one result row of the run (by task id, test item and target name); a
// target measured twice in the run, or renamed since, is left out and the
// numbering closes up. When no target qualifies the screen has no sections.
// Everything is read once, when the view loads; every cell of a target
// section reads its result row again. The screen writes nothing.
//
// The row "经度/纬度" leads to the position map (storyboard identifier
// NQMapPositionVCID of the storyboard of the window's root screen), centred
// on the stored position by the hook the map's registration installs;
// while that storyboard has no position map the row behaves like the
// others. Every other row shows its label and value in an alert with "确定".
#pragma once

#include "platform/ui/TableViewController.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class NQConfigTable;
class NQReportClass;
class NQTaskManager;

class NQReportDetailViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");
    static inline const QString PositionMapIdentifier = QStringLiteral("NQMapPositionVCID");
    static inline const QString PositionLabel = QStringLiteral("经度/纬度");
    static constexpr int SummaryFixedRows = 5;

    explicit NQReportDetailViewController(TableView::Style style = TableView::Style::Grouped);

    // The run; all four are set before the view loads.
    int taskType() const { return m_taskType; }
    void setTaskType(int taskType) { m_taskType = taskType; }
    // Kept but not used: the run is read through the task record.
    int taskId() const { return m_taskId; }
    void setTaskId(int taskId) { m_taskId = taskId; }
    int taskTypeId() const { return m_taskTypeId; }
    void setTaskTypeId(int taskTypeId) { m_taskTypeId = taskTypeId; }
    const std::shared_ptr<NQTaskManager>& taskManager() const { return m_taskManager; }
    void setTaskManager(std::shared_ptr<NQTaskManager> taskManager) { m_taskManager = std::move(taskManager); }

    // What the view loaded: the targets shown (configuration rows, in
    // configuration order) and the radio rows of the summary.
    const QList<QVariantMap>& currentConfigDataArray() const { return m_targets; }
    const QList<QPair<QString, QString>>& signalDataArray() const { return m_signalRows; }

    // The configuration and result classes of a task type: a new empty
    // record, or none for the types without (6, 7 and unknown codes).
    static std::unique_ptr<NQConfigTable> getConfigTable(int taskType);
    static std::unique_ptr<NQReportClass> getReportClass(int taskType);

    // The rows of one target section of a task type (0 for 6, 7 and
    // unknown codes).
    static int rowsPerTarget(int taskType);

    // The value formats. Rates: "%.2f" with " bps", " Kbps" or " Mbps";
    // sizes: "%.0f" bits or bytes, then "%.2f" with "Kb"/"KB" or "Mb"/"MB";
    // steps of 1024, each threshold tested before rounding. Text that holds
    // no leading number reads 0.
    // A rate in bits per second as it is.
    static QString getSpeedRateDisplayFmt(const QString& bitsPerSecond);
    // A rate in bytes per second, shown in bits per second.
    static QString getRateDisplayFmtWithByte(const QString& bytesPerSecond);
    // A size in bytes, shown in bits.
    static QString getSizeDisplayFmtWithByte(const QString& bytes);
    // A size in bytes, shown in bytes.
    static QString getSizeByteDisplayFmtWithByte(const QString& bytes);

    // How the position map takes the stored position before it is pushed;
    // the map screen's registration installs it (without one the map is
    // pushed as it is).
    using PositionMapCentring = std::function<void(ViewController* map, double latitude, double longitude)>;
    static void setPositionMapCentring(PositionMapCentring centring);

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    // One row of the table: its label and its value text.
    struct Row {
        QString label;
        QString value;
    };
    // Where a target row's value comes from and how it is written.
    enum class Source {
        Config,      // configuration column, as stored
        Result,      // result column, as stored
        Millis,      // "%@ ms"
        Text,        // "%@"
        Hop,         // "%@ " (a trailing blank)
        Speed,       // getSpeedRateDisplayFmt
        Rate,        // getRateDisplayFmtWithByte
        Bits,        // getSizeDisplayFmtWithByte
        Bytes,       // getSizeByteDisplayFmtWithByte
        StateNumber, // "成功" unless STATE reads as the integer 0
        StateText,   // "成功" only when STATE is "1"
        Uploaded,    // "是" when the row's upload flag is set
    };
    struct RowSpec {
        const char* label;
        Source source;
        const char* column;
    };
    using Builder = QList<RowSpec>;

    // The row builders, one per kind of result.
    static const Builder& ftpDownloadDetail();
    static const Builder& ftpUploadDetail();
    static const Builder& pingDetail();
    static const Builder& httpDetail();
    static const Builder& dnsDetail();
    static const Builder& httpRateDetail();
    static const Builder& httpUploadRateDetail();
    static const Builder& mediaRateDetail();
    static const Builder& tracerouteDetail();
    // The builder of a target of the run (by task type, and by the
    // target's TransMode for FTP both ways and HTTP rate); null for none.
    const Builder* builderFor(const QVariantMap& target) const;

    // The result row of a target: the first row of the run's result table
    // for the run, its test item and the target's name; empty when none.
    QVariantMap resultRowOf(const QVariantMap& target) const;
    int resultCountOf(NQReportClass& results, const QVariantMap& target) const;
    // The first target's result row loaded into a record of its class
    // (none without a target or a result class).
    std::unique_ptr<NQReportClass> firstResult() const;

    Row rowAt(const IndexPath& indexPath) const;
    Row summaryRow(int row) const;
    Row targetRow(const QVariantMap& target, int row) const;
    void loadSignalRows();
    void openPositionMap();

    int m_taskType = -1;
    int m_taskId = -1;
    int m_taskTypeId = -1;
    std::shared_ptr<NQTaskManager> m_taskManager;
    QList<QVariantMap> m_targets;
    QList<QPair<QString, QString>> m_signalRows;
};
