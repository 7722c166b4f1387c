// One ping target stored as the only selected row of the ping
// configuration, for tests that run the ping test on a screen.
#pragma once

#include "SelectedRow.h"
#include "config/NQPingConfig.h"

#include <QString>

namespace plenvix::test {

inline void storePingTarget(const QString& name, const QString& dest, int loops)
{
    NQPingConfig row;
    row.setID(1);
    row.setName(QStringLiteral("Ping"));
    row.setDesName(name);
    row.setDest(dest);
    row.setLoop(QString::number(loops));
    row.setPackageSize(QStringLiteral("64"));
    row.setCount(1);
    row.setTimeout(3);
    commitSelected(row);
}

} // namespace plenvix::test
