// Turns the address of a video target into an address the player can
// open. The site is recognised by its match text occurring in the address
// (in lower case, sites tried in the order youku, sohu, qq, iqiyi; the
// first match wins): a "youku" page goes through the web-page parser and
// then the playlist picker, a "sohu" page through its JSON parser, a "qq"
// address through the site's video-address query. An address of no known
// site, or of a site without a method ("iqiyi"), is answered unchanged and
// at once, before the call returns. Every other answer comes later, on the
// main thread: the stream address, or the empty text when the site's
// method failed or the whole resolution passed its time-out.
//
// Exactly one answer per run, in every case; after cancel() or destruction
// no answer comes and no further step of the run starts. The answer
// callback may destroy the resolver.
#pragma once

#include "platform/foundation/AnswerOnce.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class RawHttpExchange;
class QUrl;
class NQM3U8;
class SohuParser;
class YoukuParser1;

class NQVideoUrlParserRequest : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QString&)>;

    // The whole resolution, every site step included, ends within this.
    static constexpr int kDefaultTimeoutMs = 45000;
    static constexpr int kQueryTimeoutMs = 20000;
    static constexpr qint64 kQueryMaxBodyBytes = 4 * 1024 * 1024;

    explicit NQVideoUrlParserRequest(QObject* parent = nullptr);
    ~NQVideoUrlParserRequest() override;

    // Starts resolving address; a run still going is dropped without an answer.
    void getRealVideoUrl(const QString& address, Answer success);
    // Stops the run: no answer comes, nothing more starts.
    void cancel();
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    bool isRunning() const { return m_answer.isArmed(); }

    // The name of the first site whose match text occurs in the address
    // (ignoring case), or the empty text.
    static QString siteOf(const QString& address);
    // The "qq" video id: the text after the first "vid=" (case matters),
    // or nothing when the address has none or it is empty.
    static std::optional<QString> qqVideoId(const QString& address);
    // The GET request of the "qq" video-address query for a video id, its
    // target as written ("%2E" stays), with the server to send it to.
    static QByteArray qqQueryRequest(const QString& videoId, QUrl* server = nullptr);
    // The stream address in a reply of the "qq" query: the text after the
    // first "<url>", cut before "</url>", with every "amp;" removed; the
    // empty text when the reply holds no "<url>".
    static QString qqAddressFromReply(const QByteArray& body);

    YoukuParser1* youkuparser() const { return m_youkuparser.get(); }

private:
    void startYouku(const QString& address);
    void startSohu(const QString& address);
    void startQq(const QString& address);
    void stopSteps();
    void finish(const QString& address);

    std::unique_ptr<YoukuParser1> m_youkuparser;
    std::unique_ptr<NQM3U8> m_m3u8;
    std::unique_ptr<SohuParser> m_sohu;
    std::unique_ptr<RawHttpExchange> m_query;
    QTimer m_timer;
    int m_timeoutMs = kDefaultTimeoutMs;
    AnswerOnce<QString> m_answer;
};
