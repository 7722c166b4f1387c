#include "engine/NQCannotRun.h"

namespace NQCannotRun {

QVariantMap info(const QString& missing, const QString& detail)
{
    return {{Key, missing}, {DetailKey, detail}};
}

QVariantMap missingModule(const QString& purpose, const QString& loaderError)
{
    return info(QStringLiteral("缺少%1").arg(purpose), loaderError);
}

QVariantMap missingAddress(const QString& address)
{
    return info(QStringLiteral("测试目标没有可用的地址"),
                isMissingText(address) ? QStringLiteral("(空)") : address);
}

bool isMissingText(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == QLatin1String("(null)");
}

bool is(const QVariantMap& info)
{
    return !info.value(Key).toString().isEmpty();
}

QString missing(const QVariantMap& info)
{
    return info.value(Key).toString();
}

QString detail(const QVariantMap& info)
{
    return info.value(DetailKey).toString();
}

} // namespace NQCannotRun
