// Turns a video page of the "sohu" site into a stream address: loads the
// page (GB 18030 text), finds the video id in the page head, asks the
// site's JSON video-information interface and answers its
// "data"/"download_url" value. Answers exactly once, later, on the main
// thread: the address, or the empty text on any failure (page or request
// failed or timed out, no "<body", no video id, reply without the value).
// After cancel() or destruction nothing is answered.
#pragma once

#include "platform/foundation/AnswerOnce.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HttpRequestOperation;

class SohuParser : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QString&)>;

    static constexpr int kTimeoutMs = 20000;

    explicit SohuParser(QObject* parent = nullptr);
    ~SohuParser() override;

    // Starts the resolution of the page address; a run still going is
    // dropped without an answer.
    void getM3U8URLByVideoID(const QString& pageAddress, Answer success);
    void cancel();

    // The address of the video-information request for the page body, or
    // nothing (empty body, not GB 18030, no "<body", no video id).
    static std::optional<QString> parseMetaFromHTMLString(const QByteArray& page);
    // The first match's first capture group when it is not empty.
    static std::optional<QString> grepString(const QString& text, const QString& regex);
    // "data"/"download_url" of an information reply, or nothing.
    static std::optional<QString> downloadUrlFromInfo(const QByteArray& reply);

private:
    void onPage(bool ok, const QByteArray& body);
    void onInfo(bool ok, const QByteArray& body);
    void finish(const QString& address);

    std::unique_ptr<HttpRequestOperation> m_request;
    AnswerOnce<QString> m_answer;
};
