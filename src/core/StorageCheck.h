// Whether the places where the application keeps the tester's data take
// it: the documents folder, the settings file and its folder, and the
// database. Each problem is one short line that names the folder or file as
// it is, so that a line printed to the terminal can be copied; forAlert()
// gives the text an alert shows, whose paths may wrap after each separator.
// Nothing here shows anything.
#pragma once

#include <QStringList>

namespace StorageCheck {

// The problems found, one line each; empty when everything can be stored.
QStringList problems();

// The line for a settings file that takes no write.
QString settingsNotWritable(const QString& file);

// A text for an alert: a zero-width space after every path separator, so
// that a long path wraps there instead of being cut at the alert's edge.
QString forAlert(const QString& text);

} // namespace StorageCheck
