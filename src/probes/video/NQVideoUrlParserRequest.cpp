/*
 * Chooses a site's method from the address, runs its asynchronous steps and delivers the result
 * through m_answer. The site paths end in finish(), which stops the overall timer and queues the
 * answer, while an address without a method is answered directly. The timer spans the whole chain
 * of steps, not each one; when it fires, the steps are cancelled before the empty text is
 * delivered. A new run and the destructor both go through cancel(), which disarms the answer
 * before it stops the steps.
 */
#include "probes/video/NQVideoUrlParserRequest.h"

#include "platform/net/http/RawHttpExchange.h"
#include "probes/video/NQM3U8.h"
#include "probes/video/NQVideoSites.h"
#include "probes/video/SohuParser.h"
#include "probes/video/YoukuParser1.h"

#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

NQVideoUrlParserRequest::NQVideoUrlParserRequest(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        stopSteps();
        finish(QString());
    });
}

NQVideoUrlParserRequest::~NQVideoUrlParserRequest()
{
    cancel();
}

QString NQVideoUrlParserRequest::siteOf(const QString& address)
{
    const QString lowered = address.toLower();
    for (const NQVideoSites::Site& site : NQVideoSites::sites()) {
        // An empty match text would match every address: it names no site.
        if (!site.matchText.isEmpty() && lowered.contains(site.matchText))
            return site.name;
    }
    return {};
}

void NQVideoUrlParserRequest::getRealVideoUrl(const QString& address, Answer success)
{
    cancel();
    m_answer.arm(std::move(success));
    const QString site = siteOf(address);
    if (site == QLatin1String("youku")) {
        startYouku(address);
    } else if (site == QLatin1String("sohu")) {
        startSohu(address);
    } else if (site == QLatin1String("qq")) {
        startQq(address);
    } else {
        // No known site, or one without a method: the address as given,
        // at once. Nothing of this object is touched after the answer.
        m_answer.answer(address);
        return;
    }
    // A start function can finish within its own call, as startQq does for an address without an
    // id, so the timer starts only while an answer is still owed. A time-out of 0 or less is
    // raised to 1 ms.
    if (m_answer.isArmed())
        m_timer.start(qMax(1, m_timeoutMs));
}

void NQVideoUrlParserRequest::cancel()
{
    m_answer.cancel();
    m_timer.stop();
    stopSteps();
}

// Cancels the steps but keeps the objects; each is replaced only when its step is next started.
void NQVideoUrlParserRequest::stopSteps()
{
    if (m_youkuparser)
        m_youkuparser->cancel();
    if (m_m3u8)
        m_m3u8->cancel();
    if (m_sohu)
        m_sohu->cancel();
    if (m_query)
        m_query->cancel();
}

// The answer is queued because this is called from the callbacks of the steps: an answer delivered
// here could destroy the resolver, and with it the step whose callback is still running.
void NQVideoUrlParserRequest::finish(const QString& address)
{
    m_timer.stop();
    m_answer.answerLater(this, address);
}

void NQVideoUrlParserRequest::startYouku(const QString& address)
{
    m_youkuparser = std::make_unique<YoukuParser1>();
    m_youkuparser->getM3U8URLByVideoID(address, [this](const QString& playlist) {
        // Without this check, a playlist address arriving after the run has ended would start a
        // download that nobody waits for.
        if (!m_answer.isArmed())
            return;
        if (playlist.isEmpty()) {
            finish(QString());
            return;
        }
        m_m3u8 = std::make_unique<NQM3U8>();
        m_m3u8->download(playlist, [this](const QString& stream) { finish(stream); });
    });
}

void NQVideoUrlParserRequest::startSohu(const QString& address)
{
    m_sohu = std::make_unique<SohuParser>();
    m_sohu->getM3U8URLByVideoID(address, [this](const QString& stream) { finish(stream); });
}

std::optional<QString> NQVideoUrlParserRequest::qqVideoId(const QString& address)
{
    const qsizetype at = address.indexOf(QStringLiteral("vid="));
    if (at < 0)
        return std::nullopt;
    const QString id = address.mid(at + 4);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// Removing "amp;" turns the escaped "&amp;" back into "&": a value of a?x=1&amp;y=2 becomes
// a?x=1&y=2. A reply that is not valid UTF-8 gives the empty text, and one without the closing tag
// keeps everything after the opening tag.
QString NQVideoUrlParserRequest::qqAddressFromReply(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return {};
    const qsizetype open = text.indexOf(QStringLiteral("<url>"));
    if (open < 0)
        return {};
    QString address = text.mid(open + 5);
    const qsizetype close = address.indexOf(QStringLiteral("</url>"));
    if (close >= 0)
        address.truncate(close);
    address.remove(QStringLiteral("amp;"));
    return address;
}

QByteArray NQVideoUrlParserRequest::qqQueryRequest(const QString& videoId, QUrl* server)
{
    // The query text goes on the wire as written, "%2E" included: a QUrl
    // would decode it to ".", so the target is built from the text itself.
    const QUrl base(NQVideoSites::qqQueryBase(), QUrl::TolerantMode);
    if (server)
        *server = base;
    QByteArray target = RawHttpExchange::targetOf(base);
    // The appended text begins with a slash, so a trailing one is dropped: a base path of
    // "/proxy/" leads to "/proxy/geturl".
    if (target.endsWith('/'))
        target.chop(1);
    // One arg() call fills only the lowest-numbered marker, %1, so the "%2" inside "%2E" survives.
    // A second arg() call would overwrite it.
    target += RawHttpExchange::literalTarget(
        QStringLiteral("/geturl?vid=%1&otype=xml&platform=1&ran=0%2E9652906153351068").arg(videoId));
    return RawHttpExchange::requestBytes("GET", base, target, {{"Connection", "close"}});
}

void NQVideoUrlParserRequest::startQq(const QString& address)
{
    const std::optional<QString> videoId = qqVideoId(address);
    if (!videoId) {
        finish(QString());
        return;
    }
    QUrl server;
    const QByteArray request = qqQueryRequest(*videoId, &server);
    m_query = std::make_unique<RawHttpExchange>();
    // The deadline is needed beside the idle limit, because a server that keeps sending a little
    // at a time would never count as idle.
    m_query->setIdleTimeoutMs(kQueryTimeoutMs);
    m_query->setDeadlineMs(kQueryTimeoutMs);
    m_query->setMaxBodyBytes(kQueryMaxBodyBytes);
    m_query->setAcceptInvalidCertificates(true);
    QObject::connect(m_query.get(), &RawHttpExchange::finished, this, [this](const RawHttpExchange::Result& result) {
        // Only a 2xx reply is searched for an address; no reply or another status ends the run
        // with the empty text.
        const bool ok = result.replied && result.status >= 200 && result.status <= 299;
        finish(ok ? qqAddressFromReply(result.body) : QString());
    });
    // The exchange looks the server's name up itself (never through Qt's
    // host lookup, which the application's exit waits for) and tries its
    // addresses in turn, with the name in the request and the handshake.
    m_query->start(server, request);
}
