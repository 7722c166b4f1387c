/*
 * Keeps the ping delay as text, with "0" as the one value that refuses a transfer.
 */
#include "probes/rate/NQSpeedTestPingDelay.h"

#include <QObject>
#include <QVariant>

namespace NQSpeedTestPingDelay {

QString initialValue()
{
    return QStringLiteral("5000");
}

QString fromPingFinish(const QVariantMap& info)
{
    const QString text = info.value(QStringLiteral("delay")).toString();
    bool ok = false;
    const double delay = text.toDouble(&ok);
    // Written as a negated comparison so that NaN is refused along with negative numbers.
    if (!ok || !(delay >= 0))
        return QStringLiteral("0");
    const QVariant answered = info.value(QStringLiteral("successCount"));
    if (answered.isValid())
        return answered.toInt() > 0 ? text : QStringLiteral("0");
    // "0.4" gives "0" here, but stays "0.4" when a positive successCount came with it.
    return delay >= 1 ? text : QStringLiteral("0");
}

QString read(const QObject* controller)
{
    if (!controller)
        return QString();
    const QVariant value = controller->property(PropertyName);
    return value.isValid() ? value.toString() : QString();
}

bool refusesTransfer(const QString& pingDelay)
{
    return pingDelay == QLatin1String("0");
}

} // namespace NQSpeedTestPingDelay
