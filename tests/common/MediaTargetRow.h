// One video target stored as the only selected row of the media
// configuration, for tests that run the video test on a screen.
#pragma once

#include "SelectedRow.h"
#include "config/NQMediaConfig.h"

#include <QString>

namespace plenvix::test {

inline void storeMediaTarget(const QString& name, const QString& dest, const QString& seconds)
{
    NQMediaConfig row;
    row.setID(10);
    row.setName(QStringLiteral("本地视频"));
    row.setDesName(name);
    row.setDest(dest);
    row.setDuration(seconds);
    row.setTimeout(20);
    commitSelected(row);
}

} // namespace plenvix::test
