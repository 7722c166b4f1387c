#include "config/NQTargetLimits.h"

#include "core/Conversions.h"

#include <QRegularExpression>

namespace NQTargetLimits {

namespace {

bool isWholeNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    return number.match(text).hasMatch();
}

QString rangeText(const Range& range)
{
    return QStringLiteral("%1..%2").arg(range.low).arg(range.high);
}

} // namespace

std::optional<Range> rangeOf(const QString& tableName, const QString& column)
{
    if (column == QLatin1String("Count"))
        return Range{1, kMaxCount};
    if (column == QLatin1String("Timeout"))
        return Range{1, kMaxTimeoutSeconds};
    if (tableName == QLatin1String("Ping_Config")) {
        if (column == QLatin1String("PackageSize"))
            return Range{0, kMaxPackageSize};
        if (column == QLatin1String("Loop"))
            return Range{1, kMaxLoop};
    }
    if (tableName == QLatin1String("TraceRoute_Config") && column == QLatin1String("TTL"))
        return Range{1, kMaxTTL};
    if ((tableName == QLatin1String("HttpRate_Config") || tableName == QLatin1String("Ftp_Config"))
        && column == QLatin1String("UploadFileSize"))
        return Range{0, kMaxUploadBytes};
    if (tableName == QLatin1String("Ftp_Config") && column == QLatin1String("Port"))
        return Range{1, 65535, false};
    if (tableName == QLatin1String("Media_Config") && column == QLatin1String("Duration"))
        return Range{1, kMaxDurationSeconds};
    return std::nullopt;
}

Verdict check(const Range& range, const QString& text)
{
    Verdict v;
    if (!isWholeNumber(text)) {
        v.refused = true;
        v.reason = QStringLiteral("not a whole number");
        return v;
    }
    // Saturates at the 64-bit bounds, far beyond every range.
    const qint64 value = Conversions::leadingInt64(text.trimmed());
    if (value < range.low) {
        v.refused = true;
        v.reason = QStringLiteral("below the range %1").arg(rangeText(range));
        return v;
    }
    if (value > range.high) {
        if (!range.clampHigh) {
            v.refused = true;
            v.reason = QStringLiteral("above the range %1").arg(rangeText(range));
            return v;
        }
        v.clamped = true;
        v.value = range.high;
        v.reason = QStringLiteral("above the range %1, clamped to %2").arg(rangeText(range)).arg(range.high);
        return v;
    }
    v.value = value;
    return v;
}

std::optional<QString> checkAttributes(const QString& tableName, QVariantMap& attributes, QStringList* clamped)
{
    static const char* const columns[] = {"Count", "Timeout", "PackageSize", "Loop", "TTL",
                                          "UploadFileSize", "Port", "Duration"};
    for (const char* name : columns) {
        const QString column = QString::fromLatin1(name);
        const std::optional<Range> range = rangeOf(tableName, column);
        if (!range || !attributes.contains(column))
            continue;
        const QString text = attributes.value(column).toString();
        if (text.trimmed().isEmpty())
            continue;
        const Verdict v = check(*range, text);
        if (v.refused)
            return QStringLiteral("%1=\"%2\" %3").arg(column, text, v.reason);
        if (v.clamped && clamped)
            clamped->append(QStringLiteral("%1=\"%2\" %3").arg(column, text, v.reason));
        attributes.insert(column, QString::number(v.value));
    }
    return std::nullopt;
}

} // namespace NQTargetLimits
