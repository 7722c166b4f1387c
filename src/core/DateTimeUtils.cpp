#include "core/DateTimeUtils.h"

#include <optional>

#include <QLocale>
#include <QRegularExpression>

namespace {
const QString kRecordTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kReportTime = QStringLiteral("yyyyMMddHHmmsszzz");
const QString kDay = QStringLiteral("yyyyMMdd");
const QString kLogTime = QStringLiteral("yyyy:MM:dd:HH:mm:ss");

QString format(const QDateTime& date, const QString& pattern)
{
    if (!date.isValid())
        return QString();
    return QLocale::c().toString(date.toLocalTime(), pattern);
}

QDateTime parse(const QString& text, const QString& pattern)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime d = QLocale::c().toDateTime(text, pattern);
    if (!d.isValid())
        return QDateTime();
    d.setTimeSpec(Qt::LocalTime);
    return d;
}
}

QString DateTimeUtils::getTimeFormat(const QDateTime& date) { return format(date, kRecordTime); }
QString DateTimeUtils::getCurrentTime() { return format(QDateTime::currentDateTime(), kRecordTime); }
QString DateTimeUtils::getCurrentTimeLogString() { return format(QDateTime::currentDateTime(), kLogTime); }
QString DateTimeUtils::getYearMonthDayFromDate(const QDateTime& date) { return format(date, kDay); }
QString DateTimeUtils::getReportTimeFormatFromDate(const QDateTime& date) { return format(date, kReportTime); }
QDateTime DateTimeUtils::getDateFromString(const QString& recordTime) { return parse(recordTime, kRecordTime); }

namespace {
// A record time in its canonical form "yyyy-MM-dd HH:mm:ss" that names a
// real date and time, as report time; nothing for any other text. Every
// record time the application writes has this form, and converting it by
// its digits saves a time-zone lookup per field of every record line.
std::optional<QString> canonicalReportTime(const QString& t)
{
    if (t.size() != 19)
        return std::nullopt;
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (const int i : kDigits)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return std::nullopt;
    if (t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[10] != QLatin1Char(' ') || t[13] != QLatin1Char(':')
        || t[16] != QLatin1Char(':'))
        return std::nullopt;
    auto num = [&t](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i)
            v = v * 10 + (t[i].unicode() - '0');
        return v;
    };
    if (!QDate::isValid(num(0, 4), num(5, 2), num(8, 2)) || !QTime::isValid(num(11, 2), num(14, 2), num(17, 2)))
        return std::nullopt;
    QString out(17, Qt::Uninitialized);
    QChar* o = out.data();
    for (const int i : kDigits)
        *o++ = t[i];
    for (int i = 0; i < 3; ++i)
        *o++ = QLatin1Char('0');
    return out;
}
} // namespace

QString DateTimeUtils::getReportTimeFormat(const QString& recordTime)
{
    if (std::optional<QString> fast = canonicalReportTime(recordTime))
        return *fast;
    return format(parse(recordTime, kRecordTime), kReportTime);
}

QString DateTimeUtils::gReportTime2DisplayTime(const QString& reportTime)
{
    return format(parse(reportTime, kReportTime), kRecordTime);
}

bool DateTimeUtils::isMobileNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Digits are ASCII digits only, and the whole text must match ("\z":
    // a trailing line break is not accepted).
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^\\d{11}\\z")),
        QRegularExpression(QStringLiteral("^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}\\z")),
        QRegularExpression(QStringLiteral("^1(34[0-8]|(3[5-9]|5[017-9]|8[2478])\\d)\\d{7}\\z")),
        QRegularExpression(QStringLiteral("^1(3[0-2]|5[256]|8[56])\\d{8}\\z")),
        QRegularExpression(QStringLiteral("^1((33|53|8[09])[0-9]|349)\\d{7}\\z")),
    };
    for (const QRegularExpression& re : patterns)
        if (re.match(text).hasMatch())
            return true;
    return false;
}
