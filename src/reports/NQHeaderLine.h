// The header-line rule of the upload record files: the tag, then a TAB
// before every field, then CR LF; no TAB after the last field (result lines
// differ: they put a TAB after every field). Missing values print "(null)",
// which the record-file writer removes. No field carries TAB, CR or LF. Times are report times of a record
// time, so their milliseconds read "000".
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace NQHeaderLine {

QString join(const QString& tag, const QList<QVariant>& fields);
// A value as a field of any record line prints it: missing as "(null)",
// and without TAB, CR or LF, which would split the field or the line (a
// phone number typed with a tab or a line break arrives without it).
QString field(const QVariant& value);
// Report time ("yyyyMMddHHmmssSSS") of the current record time.
QString now();

} // namespace NQHeaderLine
