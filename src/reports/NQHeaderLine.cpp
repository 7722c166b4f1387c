#include "reports/NQHeaderLine.h"

#include "core/DateTimeUtils.h"
#include "reports/NQSignalKeyRules.h"

QString NQHeaderLine::join(const QString& tag, const QList<QVariant>& fields)
{
    QString line = tag;
    for (const QVariant& f : fields) {
        line += QLatin1Char('\t');
        line += field(f);
    }
    line += QStringLiteral("\r\n");
    return line;
}

QString NQHeaderLine::field(const QVariant& value)
{
    QString text = NQSignalKeyRules::format(value);
    text.removeIf([](QChar c) { return c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); });
    return text;
}

QString NQHeaderLine::now()
{
    return DateTimeUtils::getReportTimeFormat(DateTimeUtils::getCurrentTime());
}
