// Where the application keeps its files: the documents folder (database,
// crash text, page bodies, snapshot pictures) and the settings file.
// PLENVIX_HOME, when set, roots both, so tests run in a temporary home.
#pragma once

#include <QString>

class AppPaths {
public:
    // The documents folder, created when missing.
    static QString documentsDir();
    // A file name inside the documents folder.
    static QString documentPath(const QString& fileName);
    // The INI file behind UserDefaults.
    static QString settingsFile();
};
