// The stand-in's data folder: its SQLite file, and below "files/" every file
// it serves by GET under "/files/..." (test scripts, base-station files,
// received pictures). Paths from requests are resolved inside "files/" only.
#pragma once

#include "RequestBody.h"

#include <optional>
#include <string>

namespace plenvix::server {

class DataFolder {
public:
    DataFolder() = default;
    explicit DataFolder(std::string root);

    // Creates the folder and its subfolders.
    bool create(std::string* error = nullptr) const;

    const std::string& root() const { return m_root; }
    std::string databasePath() const;       // <root>/testserver.sqlite
    std::string filesDir() const;           // <root>/files
    // A path below files/ for a relative name ("scripts/default.xml.gz").
    std::string filePath(const std::string& relative) const;
    // The file a request path after "/files/" names, when it is a plain
    // relative path (no "..", no empty or hidden parts) of an existing file.
    std::optional<std::string> resolve(const std::string& relative) const;
    // The same path without a look at the disk: whether the file exists is
    // for its opener to find out.
    std::optional<std::string> servedPath(const std::string& relative) const;

    // Writes through a temporary file and a rename, so a reader never sees half a file.
    bool writeFile(const std::string& relative, const std::string& bytes) const;
    // The same with the bytes a reader gives, a block at a time.
    bool writeFile(const std::string& relative, const ByteReader& bytes) const;
    static bool readFile(const std::string& path, std::string& bytes, std::size_t maxBytes);

    // $XDG_DATA_HOME/plenvix-testserver, else $HOME/.local/share/plenvix-testserver.
    static std::string defaultRoot();

private:
    std::string m_root;
};

} // namespace plenvix::server
