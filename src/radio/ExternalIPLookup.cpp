#include "radio/ExternalIPLookup.h"

#include "core/DefaultsKeys.h"
#include "platform/curl/CurlLibrary.h"
#include "platform/foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

QUrl ExternalIPLookup::serviceUrlFor(const QString& base)
{
    QString b = base.trimmed();
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    QUrl url(b + QLatin1String(Path));
    url.setQuery(QString::fromLatin1(Query));
    return url;
}

QUrl ExternalIPLookup::serviceUrl()
{
    const QString base = UserDefaults::standard().stringForKey(DefaultsKeys::ExternalIPService);
    return serviceUrlFor(base.trimmed().isEmpty() ? DefaultServiceBase : base);
}

namespace {

struct Transfer {
    QByteArray body;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + qint64(n) > ExternalIPLookup::MaxReplyBytes) {
        t->tooLarge = true;
        return 0; // ends the transfer
    }
    t->body.append(data, qsizetype(n));
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* t = static_cast<const Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0; // non-zero aborts
}

} // namespace

std::optional<QByteArray> ExternalIPLookup::fetch(const QUrl& url, int timeoutMs, const std::atomic<bool>* cancel)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    // libcurl is loaded with its module by the first look-up (a worker's,
    // some seconds after start), not before; without the module (the
    // reason is logged once) there is no reply.
    const CurlFunctions* lib = CurlLibrary::functions();
    if (!lib)
        return std::nullopt;
    CURL* curl = lib->easy_init();
    if (!curl)
        return std::nullopt;
    Transfer transfer;
    transfer.cancel = cancel;
    const QByteArray address = url.toEncoded();
    lib->easy_setopt(curl, CURLOPT_URL, address.constData());
    lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    lib->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    lib->easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode result = lib->easy_perform(curl);
    long status = 0;
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib->easy_cleanup(curl);
    const bool cancelled = cancel && cancel->load();
    // A reply counts only when the whole body arrived.
    if (result != CURLE_OK || status == 0 || transfer.tooLarge || cancelled || transfer.body.isEmpty())
        return std::nullopt;
    return transfer.body;
}

std::optional<QString> ExternalIPLookup::addressIn(const QByteArray& body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue data = doc.object().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue ip = data.toObject().value(QLatin1String("ip"));
    if (!ip.isString())
        return std::nullopt;
    return ip.toString();
}
