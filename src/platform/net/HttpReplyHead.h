// The head of an HTTP/1.x reply: its status line and header fields, and
// what they say of the body's framing. Both of our own HTTP clients read
// their replies through it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

struct HttpReplyHead {
    enum class Outcome {
        Parsed,        // a status line and its fields
        NotHttp,       // the first line is no HTTP/1.x status line
        BadLength,     // Content-Length is not a whole number of 0 or more
    };

    Outcome outcome = Outcome::NotHttp;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> fields; // in arrival order, names and values trimmed
    qint64 contentLength = -1;                   // -1 when none is announced
    bool chunked = false;                        // Transfer-Encoding names chunked
    bool hasLocation = false;                    // a non-empty Location field

    bool isInterim() const { return status >= 100 && status < 200; }

    // Parses the head's lines (status line first, each line ending in LF or
    // CR LF; the blank line that ends the head may be left out). Fields of
    // an interim reply are not read.
    static HttpReplyHead parse(const QByteArray& head);

    // The size of a chunk of a chunked body from its size line (hex digits,
    // optionally followed by ";" and extensions; without the line end), or
    // -1 when the line is no size.
    static qint64 chunkSize(const QByteArray& line);
};
