// The ranges of the numeric values of a target row, checked where a row is
// read from a test script and where the tester's own target is stored, so
// that no probe runs, and no report stores, a value that cannot be.
//
// | tables                         | column           | range            | above the range   | below it, or no whole number |
// |--------------------------------|------------------|------------------|-------------------|------------------------------|
// | every target table             | `Count`          | 1 .. 100         | clamped to 100    | row refused                  |
// | every target table             | `Timeout` (s)    | 1 .. 3600        | clamped to 3600   | row refused                  |
// | Ping_Config                    | `PackageSize` (B)| 0 .. 65507       | clamped to 65507  | row refused                  |
// | Ping_Config                    | `Loop`           | 1 .. 1000        | clamped to 1000   | row refused                  |
// | TraceRoute_Config              | `TTL`            | 1 .. 255         | clamped to 255    | row refused                  |
// | HttpRate_Config, Ftp_Config    | `UploadFileSize` | 0 .. 1 GiB       | clamped to 1 GiB  | row refused                  |
// | Ftp_Config                     | `Port`           | 1 .. 65535       | row refused       | row refused                  |
// | Media_Config                   | `Duration` (s)   | 1 .. 3600        | clamped to 3600   | row refused                  |
//
// A clamped value is written back as the text of the bound, so the stored
// row, the probe that reads it and the report row it writes all carry the
// bound. A ping of 65507 bytes (echo header included) fits one IPv4
// datagram, so the size stored is the size sent. A value that is missing (no attribute, or an
// empty one) is not checked: the row keeps what it had without it (the
// probe's own default, or nothing to run). A number is whole digits with
// an optional sign and blanks around it; anything else ("abc", "12x", "1.5")
// refuses the row, since no intent can be read from it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace NQTargetLimits {

struct Range {
    qint64 low = 0;
    qint64 high = 0;
    bool clampHigh = true; // false: a value above the range refuses the row
};

constexpr qint64 kMaxCount = 100;
constexpr qint64 kMaxTimeoutSeconds = 3600;
constexpr qint64 kMaxPackageSize = 65507;
constexpr qint64 kMaxLoop = 1000;
constexpr qint64 kMaxTTL = 255;
constexpr qint64 kMaxUploadBytes = qint64(1) << 30;
constexpr qint64 kMaxDurationSeconds = 3600;

// The range of a column of a table's rows; none for a column without one.
std::optional<Range> rangeOf(const QString& tableName, const QString& column);

// One value against its range.
struct Verdict {
    bool refused = false;
    bool clamped = false;
    qint64 value = 0;  // the value to use (the bound when clamped)
    QString reason;    // why it was refused or clamped
};
Verdict check(const Range& range, const QString& text);

// Checks every value of the attributes that rows of the table read and that
// is present. A clamped value is written back into the attributes; the
// text of a value in range is written back as its plain number. Returns
// nothing when the row may be stored, else a description of the refused
// column (its name, the value and the range). Each clamp is described in
// `clamped` when given.
std::optional<QString> checkAttributes(const QString& tableName, QVariantMap& attributes,
                                       QStringList* clamped = nullptr);

} // namespace NQTargetLimits
