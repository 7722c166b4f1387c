// One video target stored as the only selected row of the media
// configuration, for tests that run the video test on a screen.
#pragma once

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
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.setOneClickSelected(1);
    row.commit();
}

} // namespace plenvix::test
