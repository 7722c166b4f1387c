/*
 * Fetches a playlist and answers with the first plain-HTTP media address in it. The response body
 * must decode as UTF-8 before its lines are searched, and the address found is trimmed after its
 * file suffix. A failed request, undecodable text and a playlist with no match all give the same
 * empty answer. Starting another download cancels the one before.
 */
#include "probes/video/NQM3U8.h"

#include "platform/net/http/HttpRequestOperation.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const char* const kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_4) AppleWebKit/537.36 (KHTML, like "
                               "Gecko) Chrome/27.0.1453.110 Safari/537.36";

// Cuts the text just after the first occurrence of suffix, when it holds one.
QString cutAfter(const QString& text, const QString& suffix)
{
    const qsizetype at = text.indexOf(suffix);
    return at < 0 ? text : text.left(at + suffix.size());
}

} // namespace

NQM3U8::NQM3U8(QObject* parent)
    : QObject(parent)
{
}

NQM3U8::~NQM3U8()
{
    cancel();
}

void NQM3U8::cancel()
{
    // The answer is disarmed before the request is cancelled, so a result reported during the
    // cancel finds no one waiting.
    m_answer.cancel();
    if (m_request)
        m_request->cancel();
}

void NQM3U8::download(const QString& playlistAddress, Answer success)
{
    cancel();
    m_answer.arm(std::move(success));
    const QUrl url(playlistAddress);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setRawHeader("User-Agent", kUserAgent);
    m_request = std::make_unique<HttpRequestOperation>(request);
    m_request->setTimeoutMs(kTimeoutMs);
    m_request->setMaxBodyBytes(kMaxPlaylistBytes);
    m_request->start([this, url](const HttpRequestOperation::Result& result) {
        QString address;
        if (result.ok) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(result.body);
            if (!utf8.hasError())
                address = decode(text, url);
        }
        m_answer.answerLater(this, address);
    });
}

QString NQM3U8::decode(const QString& text, const QUrl& base)
{
    // Newline characters as the platform counts them: LF, VT, FF, CR, NEL,
    // LINE SEPARATOR and PARAGRAPH SEPARATOR.
    static const QRegularExpression newline(QStringLiteral("[\\x{000A}-\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(newline);
    QString candidate;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("http://"))) {
            candidate = line;
            break;
        }
        if (!base.isValid() || line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QUrl reference(line, QUrl::StrictMode);
        if (!reference.isValid() || !reference.isRelative())
            continue;
        const QString resolved = base.resolved(reference).toString();
        // A relative line takes the scheme of the base, so under an https playlist it resolves to
        // https and is passed over.
        if (resolved.startsWith(QStringLiteral("http://"))) {
            candidate = resolved;
            break;
        }
    }
    if (candidate.isEmpty())
        return {};
    candidate = cutAfter(candidate, QStringLiteral(".flv"));
    candidate = cutAfter(candidate, QStringLiteral(".mp4"));
    return candidate;
}
