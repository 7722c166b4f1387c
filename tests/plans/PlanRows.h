// Target rows for the plan runner tests, stored the way the test script
// stores them: one item (ID) per table, marked for the selected run, the
// one-key run and the check boxes, or a silent item.
#pragma once

#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"

#include <QString>

namespace plantest {

enum class RowKind { Tester, Silent };

template <class Row>
void markRow(Row& row, int itemId, const QString& name, RowKind kind)
{
    row.setID(itemId);
    row.setName(name);
    row.setDesName(name);
    row.setCount(1);
    row.setTimeout(3);
    row.setIsSilence(kind == RowKind::Silent ? 1 : 0);
    row.setIsSelect(kind == RowKind::Silent ? 0 : 1);
    row.setCustomerSelected(1);
    row.setOneClickTest(kind == RowKind::Silent ? 0 : 1);
    row.setOneClickSelected(1);
    row.setIsCustomer(0);
}

// A ping target on loopback with `loops` echoes.
inline void storePingRow(const QString& host, int loops, RowKind kind = RowKind::Tester)
{
    NQPingConfig row;
    markRow(row, kind == RowKind::Silent ? 2 : 1, QStringLiteral("ping-") + host, kind);
    row.setDest(host);
    row.setPackageSize(QStringLiteral("64"));
    row.setLoop(QString::number(loops));
    row.commit();
}

inline void storeTraceRow(const QString& host, RowKind kind = RowKind::Tester)
{
    NQTraceRouteConfig row;
    markRow(row, kind == RowKind::Silent ? 2 : 1, QStringLiteral("trace-") + host, kind);
    row.setDest(host);
    row.setTTL(QStringLiteral("5"));
    row.commit();
}

// transMode "1" download, "2" upload; the address is never reached by the
// tests that use it (the rate tasks wait for their screen).
inline void storeRateRow(const QString& transMode, RowKind kind = RowKind::Tester)
{
    NQHttpRateConfig row;
    markRow(row, transMode == QLatin1String("1") ? 1 : 2, QStringLiteral("rate-") + transMode, kind);
    row.setDest(QStringLiteral("http://127.0.0.1:9/file"));
    row.setTransMode(transMode);
    row.commit();
}

} // namespace plantest
