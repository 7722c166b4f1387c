// The telephony service's cell monitor on Linux: it owns the source of cell
// data (a recorded feed when one is configured, else ModemManager on the
// system bus), keeps the last update, tells its listeners that an update
// arrived (cellMonitorUpdate), and lets them copy the cell array and read
// the raw signal strength. It also keeps TelephonyNetworkInfo (carrier,
// bearer technology, raw signal) current.
//
// Source choice: the environment variable PLENVIX_CELL_FEED, else the
// setting "Cell-Feed-File", names a recorded feed (RecordedFeedSource);
// otherwise ModemManager. Without a modem nothing is ever published and
// TelephonyNetworkInfo stays empty: a phone without cellular data.
#pragma once

#include "platform/telephony/CellFeedSource.h"

#include <QObject>
#include <QVariantList>
#include <memory>
#include <optional>

class CellMonitorService : public QObject {
    Q_OBJECT
public:
    static inline const QString FeedEnvironmentVariable = QStringLiteral("PLENVIX_CELL_FEED");
    static inline const QString FeedSettingKey = QStringLiteral("Cell-Feed-File");

    // The configured source (see above).
    CellMonitorService();
    // A given source; nullptr means none.
    explicit CellMonitorService(std::unique_ptr<CellFeedSource> source, QObject* parent = nullptr);
    ~CellMonitorService() override;

    static std::unique_ptr<CellFeedSource> createConfiguredSource();

    void start();
    void stop();

    // The cell array of the last update; nothing when that update carried
    // none (or before the first).
    std::optional<QVariantList> copyCellInfo() const;
    // The raw signal strength of the last update (0 before the first).
    int signalStrength() const;
    QString sourceName() const;
    // Whether cells can be read here now, or why not (the source's
    // CellFeedSource::cellAccess); without a source there is no modem.
    CellFeedSource::CellAccess cellAccess() const;
    bool readsCells() const { return cellAccess() == CellFeedSource::CellAccess::Reads; }

signals:
    // A new update arrived.
    void cellMonitorUpdate();

private:
    void onReading(const CellReading& reading);

    std::unique_ptr<CellFeedSource> m_source;
    bool m_started = false;
    std::optional<QVariantList> m_cells;
    int m_signal = 0;
};
