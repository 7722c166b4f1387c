// Whether the places where the application keeps the tester's data take
// it: the documents folder, the settings file and its folder, and the
// database. Each problem is one short line that names the folder or file,
// for an alert at start (a path may wrap after each separator: a zero-width
// space follows it); nothing here shows anything.
#pragma once

#include <QStringList>

namespace StorageCheck {

// The problems found, one line each; empty when everything can be stored.
QStringList problems();

// The line for a settings file that takes no write.
QString settingsNotWritable(const QString& file);

} // namespace StorageCheck
