// Where the tester's data live and whether they can be stored there: the
// settings file behind UserDefaults::standard() as its last load and write
// found it, the device identity file, and a check that a folder takes new
// files.
//
// A settings file that cannot be parsed is moved aside on load (its name
// plus ".damaged-<time>") and the settings start empty, since QSettings
// would refuse every later write to it; damagedSettingsCopy() names the
// copy so the tester can be told.
#pragma once

#include <QString>

namespace StorageState {

// The settings file in use.
QString settingsFile();
// Where the last load moved a damaged settings file; empty when it did not.
QString damagedSettingsCopy();
// True when the settings file exists but cannot be read.
bool isSettingsUnreadable();
// True when a value can be stored: the settings folder takes a new file,
// the file itself can be written, and no write has failed since the load.
bool isSettingsWritable();

// The device identifier, in a file of its own next to the settings, so
// that it outlives a damaged settings file.
QString deviceIdentityFile();
// True when a new file can be made in the folder (made when missing).
bool isWritableFolder(const QString& dir);

} // namespace StorageState
