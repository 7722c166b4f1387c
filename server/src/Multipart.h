// Splits a multipart request body (the report upload, the registration with
// a logo, the form-data picture upload) into its parts. Tolerant of what
// the phone sends: a preamble of blank lines, header lines with or without
// a blank after the colon, and a part that runs into the next boundary
// without a line end (the picture part of an indoor upload).
#pragma once

#include "RequestBody.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace plenvix::server {

struct MultipartPart {
    std::vector<std::pair<std::string, std::string>> headers;
    // The part's bytes when they are held in memory: always for a body
    // split from a string, and for parts of a spooled body up to
    // kLoadedPartBytes. Larger parts stay in the spool file: read them
    // with reader() or readAll().
    std::string body;
    const RequestBody* source = nullptr; // set while the part is only in the spool file
    std::size_t offset = 0;              // where the part's bytes start in the request body
    std::size_t length = 0;              // the part's size

    std::size_t size() const { return length; }
    ByteReader reader() const;
    // The whole part, when it is at most maxBytes; false otherwise.
    bool readAll(std::string& out, std::size_t maxBytes) const;

    // Header value by name, ignoring case; "" when missing.
    std::string header(const std::string& name) const;
    // The media type without parameters, in lower case.
    std::string mediaType() const;
    // filename="..." and name="..." of Content-Disposition.
    std::string fileName() const;
    std::string formName() const;
};

// The boundary parameter of a Content-Type value; "" when there is none.
std::string multipartBoundary(const std::string& contentType);
// Parts of a spooled body up to this size are loaded into memory.
inline constexpr std::size_t kLoadedPartBytes = 64u << 10;
// A spooled body is split into at most this many parts (the phone sends three).
inline constexpr std::size_t kMaxSpooledParts = 256;

// Every part between "--boundary" delimiters up to "--boundary--" (or the end).
std::vector<MultipartPart> splitMultipart(const std::string& body, const std::string& boundary);
// The same for a request body, which must outlive the parts. Header lines
// longer than 64 KiB are left out.
std::vector<MultipartPart> splitMultipart(const RequestBody& body, const std::string& boundary);
// A parameter (name="value" or name=value) of a header value.
std::string headerParameter(const std::string& headerValue, const std::string& name);

} // namespace plenvix::server
