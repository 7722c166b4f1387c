#include "core/Conversions.h"

#include <cmath>
#include <limits>

namespace Conversions {

qint64 leadingInt64(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool saturated = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const int digit = c.unicode() - '0';
        if (!saturated) {
            if (value > (kMax - digit) / 10)
                saturated = true;
            else
                value = value * 10 + digit;
        }
    }
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : kMax;
    return negative ? -value : value;
}

int clampToInt32(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int clampToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int leadingInt(const QString& text)
{
    return clampToInt32(leadingInt64(text));
}

int toInt32(const QVariant& value)
{
    if (value.typeId() == QMetaType::LongLong) // as the store reads integers
        return clampToInt32(*static_cast<const qlonglong*>(value.constData()));
    if (!value.isValid() || value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
    case QMetaType::Long:
        return clampToInt32(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 u = value.toULongLong();
        return u > static_cast<quint64>(std::numeric_limits<int>::max())
            ? std::numeric_limits<int>::max() : static_cast<int>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return clampToInt32(value.toDouble());
    case QMetaType::QString:
        return leadingInt(value.toString());
    case QMetaType::QByteArray:
        return leadingInt(QString::fromUtf8(value.toByteArray()));
    default:
        return 0;
    }
}

} // namespace Conversions
