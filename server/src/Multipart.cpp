#include "Multipart.h"

#include <algorithm>
#include <cctype>

namespace plenvix::server {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

} // namespace

std::string MultipartPart::header(const std::string& name) const
{
    const std::string want = lower(name);
    for (const auto& [n, v] : headers)
        if (lower(n) == want)
            return v;
    return {};
}

std::string MultipartPart::mediaType() const
{
    const std::string v = header("Content-Type");
    return lower(trim(v.substr(0, v.find(';'))));
}

std::string MultipartPart::fileName() const
{
    return headerParameter(header("Content-Disposition"), "filename");
}

std::string MultipartPart::formName() const
{
    return headerParameter(header("Content-Disposition"), "name");
}

std::string headerParameter(const std::string& headerValue, const std::string& name)
{
    const std::string want = lower(name);
    std::size_t pos = 0;
    while (pos < headerValue.size()) {
        auto semi = headerValue.find(';', pos);
        if (semi == std::string::npos)
            semi = headerValue.size();
        const std::string item = trim(headerValue.substr(pos, semi - pos));
        const auto eq = item.find('=');
        if (eq != std::string::npos && lower(trim(item.substr(0, eq))) == want) {
            std::string value = trim(item.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        pos = semi + 1;
    }
    return {};
}

std::string multipartBoundary(const std::string& contentType)
{
    return headerParameter(contentType, "boundary");
}

namespace {

constexpr std::size_t kMaxPartHeaderLine = 64u << 10;

std::vector<MultipartPart> split(const RequestBody& body, const std::string& boundary, bool loadAll)
{
    std::vector<MultipartPart> parts;
    if (boundary.empty())
        return parts;
    const std::string delimiter = "--" + boundary;
    const std::size_t size = body.size();
    std::size_t pos = body.find(delimiter, 0);
    while (pos != std::string::npos) {
        if (!loadAll && parts.size() >= kMaxSpooledParts)
            break;
        std::size_t cursor = pos + delimiter.size();
        if (body.equalAt(cursor, "--"))
            break; // the closing delimiter
        // The rest of the delimiter line.
        const auto lineEnd = body.find("\r\n", cursor);
        if (lineEnd == std::string::npos)
            break;
        cursor = lineEnd + 2;
        MultipartPart part;
        // Header lines up to the empty line.
        for (;;) {
            const auto eol = body.find("\r\n", cursor);
            if (eol == std::string::npos) {
                cursor = size;
                break;
            }
            const std::size_t lineBytes = eol - cursor;
            const std::string line = lineBytes <= kMaxPartHeaderLine ? body.slice(cursor, lineBytes) : std::string();
            cursor = eol + 2;
            if (lineBytes == 0)
                break;
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                part.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        const std::size_t next = body.find(delimiter, cursor);
        std::size_t end = next == std::string::npos ? size : next;
        // The line end before a delimiter belongs to the delimiter.
        if (end >= cursor + 2 && body.equalAt(end - 2, "\r\n"))
            end -= 2;
        part.offset = cursor;
        part.length = end > cursor ? end - cursor : 0;
        if (loadAll || part.length <= kLoadedPartBytes)
            part.body = body.slice(part.offset, part.length);
        else
            part.source = &body;
        parts.push_back(std::move(part));
        pos = next;
    }
    return parts;
}

} // namespace

ByteReader MultipartPart::reader() const
{
    if (source)
        return source->reader(offset, length);
    return stringReader(body);
}

bool MultipartPart::readAll(std::string& out, std::size_t maxBytes) const
{
    if (length > maxBytes)
        return false;
    out = source ? source->slice(offset, length) : body;
    return out.size() == length;
}

std::vector<MultipartPart> splitMultipart(const std::string& body, const std::string& boundary)
{
    // A temporary body over a copy; the parts own their bytes.
    const RequestBody source{std::string(body)};
    return split(source, boundary, true);
}

std::vector<MultipartPart> splitMultipart(const RequestBody& body, const std::string& boundary)
{
    return split(body, boundary, false);
}

} // namespace plenvix::server
