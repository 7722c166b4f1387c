/*
 * Produces a body of zero bytes on demand and refuses writes.
 */
#include "probes/rate/NQZeroBodyDevice.h"

#include <algorithm>
#include <cstring>

NQZeroBodyDevice::NQZeroBodyDevice(qint64 size, QObject* parent)
    : QIODevice(parent)
    , m_size(std::max<qint64>(0, size))
{
}

qint64 NQZeroBodyDevice::readData(char* data, qint64 maxSize)
{
    // Cuts the last read short: size 10 at position 8 gives 2 bytes.
    const qint64 n = std::min(maxSize, m_size - pos());
    if (n <= 0)
        return 0;
    std::memset(data, 0, static_cast<std::size_t>(n));
    return n;
}

qint64 NQZeroBodyDevice::writeData(const char*, qint64)
{
    return -1;
}
