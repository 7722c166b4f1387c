/*
 * Maps names below one root folder to paths on disk, and reads and writes files there. The object
 * holds just the root string, so paths are built anew on each call and the disk is asked afresh.
 * servedPath judges a requested name by its text alone and resolve adds the look at the disk,
 * while filePath and writeFile join their argument as it stands.
 */
#include "DataFolder.h"

#include "TextUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace plenvix::server {

DataFolder::DataFolder(std::string root) : m_root(std::move(root)) {}

bool DataFolder::create(std::string* error) const
{
    std::error_code ec;
    // The empty entry is the root itself. A folder that already exists is no error, so a repeated
    // call succeeds; the first failure stops the loop and leaves the folders made before it.
    for (const char* sub : {"", "files", "files/scripts", "files/bs", "files/snapshots", "files/images"}) {
        fs::create_directories(fs::path(m_root) / sub, ec);
        if (ec) {
            if (error)
                *error = "cannot create " + (fs::path(m_root) / sub).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

std::string DataFolder::databasePath() const
{
    return (fs::path(m_root) / "testserver.sqlite").string();
}

std::string DataFolder::filesDir() const
{
    return (fs::path(m_root) / "files").string();
}

std::string DataFolder::filePath(const std::string& relative) const
{
    return (fs::path(filesDir()) / relative).string();
}

std::optional<std::string> DataFolder::resolve(const std::string& relative) const
{
    const std::optional<std::string> path = servedPath(relative);
    std::error_code ec;
    // With the error code, a failed look at the disk counts as no file instead of throwing.
    if (!path || !fs::is_regular_file(*path, ec))
        return std::nullopt;
    return path;
}

std::optional<std::string> DataFolder::servedPath(const std::string& relative) const
{
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos
        || relative.find('\0') != std::string::npos)
        return std::nullopt;
    std::size_t pos = 0;
    // The bound includes size() to catch a trailing slash: "scripts/" brings pos to 8, its size,
    // and the empty last part is refused. "a/b" ends with pos at 4, past its size of 3.
    while (pos <= relative.size()) {
        auto slash = relative.find('/', pos);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(pos, slash - pos);
        if (part.empty() || part.front() == '.')
            return std::nullopt;
        pos = slash + 1;
    }
    return filesDir() + "/" + relative;
}

bool DataFolder::writeFile(const std::string& relative, const std::string& bytes) const
{
    return writeFile(relative, stringReader(bytes));
}

bool DataFolder::writeFile(const std::string& relative, const ByteReader& bytes) const
{
    const fs::path path = fs::path(filesDir()) / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // The temporary file sits beside its target because a rename cannot cross file systems.
    const fs::path temp = path.string() + ".part-" + uniqueSuffix();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        std::string block(64u << 10, '\0');
        // A count of 0 from the reader ends the copy.
        while (const std::size_t n = bytes(block.data(), block.size()))
            out.write(block.data(), static_cast<std::streamsize>(n));
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    // The block above has closed the stream, so its buffer is flushed before the file takes its
    // final name.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool DataFolder::readFile(const std::string& path, std::string& bytes, std::size_t maxBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Checked before the resize, so a file over the bound costs no memory and leaves the caller's
    // bytes untouched.
    if (ec || size > maxBytes)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken gives false; an empty one gives true.
    return static_cast<std::size_t>(in.gcount()) == bytes.size();
}

std::string DataFolder::defaultRoot()
{
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return (fs::path(xdg) / "plenvix-testserver").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local/share/plenvix-testserver").string();
    return (fs::current_path() / "plenvix-testserver-data").string();
}

} // namespace plenvix::server
