// Fetches a playlist (m3u8) and picks the first stream address in it: the
// first address line in the plain "http://" scheme, cut just after ".flv"
// or ".mp4" when it holds one. Lines relative to the playlist are resolved
// against the playlist's own address. Answers exactly once, later, on the
// main thread: the address, or the empty text when the request failed,
// timed out, or the text holds no usable line. After cancel() or
// destruction nothing is answered.
#pragma once

#include "platform/foundation/AnswerOnce.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class HttpRequestOperation;

class NQM3U8 : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QString&)>;

    static constexpr int kTimeoutMs = 20000;
    // Playlists are small; a longer reply is no playlist.
    static constexpr qint64 kMaxPlaylistBytes = 4 * 1024 * 1024;

    explicit NQM3U8(QObject* parent = nullptr);
    ~NQM3U8() override;

    void download(const QString& playlistAddress, Answer success);
    void cancel();

    // The stream address picked from the playlist text, or the empty text.
    // Relative lines are taken only when base is given.
    static QString decode(const QString& text, const QUrl& base = QUrl());

private:
    std::unique_ptr<HttpRequestOperation> m_request;
    AnswerOnce<QString> m_answer;
};
