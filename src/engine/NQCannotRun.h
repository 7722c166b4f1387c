// A part of a test that cannot run here: a module it needs is missing, the
// system refuses what it needs, or its target names no usable address or
// file. Nothing was measured, so nothing is stored: the probe sends its
// error event with this dictionary and no report row, the task ends (no
// further target is tried, each would be refused alike) with
// onTaskSessionError and onTaskError carrying it, and the live screen ends
// the test with an alert that names what is missing.
//
// Dictionary:
//   "cannotRun"  what is missing, in the screen's words (Chinese), e.g.
//                "缺少视频解码组件"
//   "info"       the detail: the module loader's text (file and folders
//                looked in), the address as given, the system's reason
#pragma once

#include <QString>
#include <QVariantMap>

namespace NQCannotRun {

inline const QString Key = QStringLiteral("cannotRun");
inline const QString DetailKey = QStringLiteral("info");

// The error dictionary of a part that cannot run.
QVariantMap info(const QString& missing, const QString& detail);
// The dictionary of a missing module: "缺少<purpose>" and the loader's text.
QVariantMap missingModule(const QString& purpose, const QString& loaderError);
// The dictionary of a target without a usable address (as given).
QVariantMap missingAddress(const QString& address);
// Whether a row's text holds nothing: empty, white space, or "(null)" (how
// a missing text is stored).
bool isMissingText(const QString& text);
// Whether an error dictionary says that the part cannot run.
bool is(const QVariantMap& info);
// What is missing, and the detail.
QString missing(const QVariantMap& info);
QString detail(const QVariantMap& info);

} // namespace NQCannotRun
