/*
 * Gives the caller one reply that looks the server's name up itself and then passes on the
 * signals, attributes and bytes of an inner QNetworkReply. createRequest() builds the
 * LookedUpReply, whose lookUp() leads to send() for an address found. The inner reply's signals
 * arrive in onMetaData(), onReadyRead() and onFinished(), which try the next address, follow a
 * redirect or hand the answer on. Once m_answered is set no redirect is followed, and m_ended
 * marks the reply as over, so that late signals are ignored.
 */
#include "platform/net/http/LookedUpNetworkAccess.h"

#include "platform/net/http/ReplyAttemptBound.h"
#include "platform/net/names/HostLookup.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <cstring>

namespace {

// Requests that do not pass this test, such as those for data: addresses, take Qt's ordinary path
// in createRequest().
bool isHttpWithHost(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The address did not take the connection (nothing of an answer came).
bool notTaken(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    // Other errors, such as a failed TLS handshake, end the reply instead of moving it to another
    // address.
    default:
        return false;
    }
}

bool isRedirect(int status)
{
    // Other 3xx statuses, such as 304, are handed to the caller as ordinary answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The attributes of an answer that its reply carries on.
constexpr QNetworkRequest::Attribute kAnswerAttributes[] = {
    QNetworkRequest::HttpStatusCodeAttribute,     QNetworkRequest::HttpReasonPhraseAttribute,
    QNetworkRequest::RedirectionTargetAttribute,  QNetworkRequest::ConnectionEncryptedAttribute,
    QNetworkRequest::SourceIsFromCacheAttribute,  QNetworkRequest::Http2WasUsedAttribute,
    QNetworkRequest::OriginalContentLengthAttribute,
};

} // namespace

// The reply handed to the caller: the lookup, then the exchanges with the
// server's addresses (and redirects), whose answer it hands on.
class LookedUpReply : public QNetworkReply {
public:
    LookedUpReply(LookedUpNetworkAccess* manager, QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                  QByteArray body, bool hasBody)
        : QNetworkReply(manager)
        , m_manager(manager)
        , m_original(request)
        , m_op(op)
        , m_body(std::move(body))
        , m_hasBody(hasBody)
    {
        setRequest(request);
        setOperation(op);
        setUrl(request.url());
        // Reading needs an open device. Unbuffered keeps QIODevice from holding a second read
        // buffer on top of m_buffer.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_lookupTimer.setSingleShot(true);
        // Bounds the lookup only: send() stops this timer as soon as there is an address to ask.
        QObject::connect(&m_lookupTimer, &QTimer::timeout, this, [this] {
            fail(QNetworkReply::TimeoutError,
                 QStringLiteral("Host %1 not looked up within %2 ms").arg(url().host()).arg(m_lookupTimer.interval()));
        });
        lookUp(request.url());
    }

    ~LookedUpReply() override
    {
        // Set first, so a callback that arrives during the teardown finds the reply ended.
        m_ended = true;
        m_server.cancel();
        m_attempt.stop();
        if (QNetworkReply* reply = m_reply) {
            // abort() can emit finished() at once. The member is cleared and the signals are cut
            // beforehand, so no handler runs on a half-destroyed object. The inner reply itself is
            // a child and is deleted with this one.
            m_reply = nullptr;
            reply->disconnect(this);
            reply->abort();
        }
    }

    void abort() override
    {
        if (m_ended)
            return;
        m_buffer.clear();
        // The base class is named on purpose: m_ended is still false here, so this class's own
        // close() would call abort() again without end.
        QNetworkReply::close();
        fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    void close() override
    {
        // Closing a reply still under way cancels it, with error and finished signals; closing an
        // ended one only closes the device.
        if (!m_ended)
            abort();
        else
            QNetworkReply::close();
    }

    qint64 bytesAvailable() const override { return m_buffer.size() + QNetworkReply::bytesAvailable(); }

    void ignoreSslErrors() override
    {
        // Remembered as well as applied, because each address and each redirect gets an inner
        // reply of its own; send() sets it on the later ones.
        m_ignoreAllSslErrors = true;
        if (m_reply)
            m_reply->ignoreSslErrors();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // 0 tells the reader that more may come, -1 that the body is over. Bytes still in m_buffer
        // when the reply ends stay readable, since -1 needs an empty buffer too. With 10 bytes
        // held and maxSize 4, the call returns 4 and leaves 6.
        if (m_buffer.isEmpty())
            return m_ended ? -1 : 0;
        const qint64 n = qMin<qint64>(maxSize, m_buffer.size());
        std::memcpy(data, m_buffer.constData(), size_t(n));
        m_buffer.remove(0, n);
        return n;
    }

    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override
    {
        m_ignoredSslErrors = errors;
        if (m_reply)
            m_reply->ignoreSslErrors(errors);
    }

    void sslConfigurationImplementation(QSslConfiguration& configuration) const override
    {
        // While no inner reply exists, before the first send() or after one was dropped, the
        // request's own configuration is given.
        configuration = m_reply ? m_reply->sslConfiguration() : m_original.sslConfiguration();
    }

private:
    // Looks the host of url up (within the transfer time-out), then asks it.
    void lookUp(const QUrl& url)
    {
        // url() always names the hop being asked, which redirectToFollow() needs as the base for a
        // relative Location and for the origin check.
        setUrl(url);
        // The request's time-out goes before the manager's. With 0 in the request and 30000 in the
        // manager the lookup gets 30000 ms; with 0 in both it has no limit here. Each redirect's
        // lookup gets the full time again.
        const int limit = m_original.transferTimeout() > 0
            ? m_original.transferTimeout()
            : (m_manager ? m_manager->transferTimeout() : 0);
        if (limit > 0)
            m_lookupTimer.start(limit);
        m_server.start(
            url, [this](const QUrl& to, const QHostAddress& address) { send(to, address); },
            [this, host = url.host()](const QString& error) {
                fail(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found: %2").arg(host, error));
            });
    }

    void send(const QUrl& url, const QHostAddress& address)
    {
        m_lookupTimer.stop();
        // The reply may have been given another parent by its caller and so outlive the manager;
        // the QPointer is null then.
        if (!m_manager) {
            fail(QNetworkReply::UnknownNetworkError, QStringLiteral("the network access manager is gone"));
            return;
        }
        QNetworkRequest request = m_original;
        request.setUrl(url);
        if (m_server.hasNext())
            m_attempt.beforeSend();
        // The inner reply is made through the manager but then owned by this object, so that it is
        // deleted along with it.
        m_reply = m_manager->send(m_op, LookedUpNetworkAccess::requestTo(request, address), m_body, m_hasBody);
        m_reply->setParent(this);
        if (m_ignoreAllSslErrors)
            m_reply->ignoreSslErrors();
        if (!m_ignoredSslErrors.isEmpty())
            m_reply->ignoreSslErrors(m_ignoredSslErrors);
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        // Progress counts only for the answer the caller sees, not for the body of a redirect that
        // is followed.
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (m_answered)
                emit downloadProgress(received, total);
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, this,
                         [this](qint64 sent, qint64 total) { emit uploadProgress(sent, total); });
        QObject::connect(reply, &QNetworkReply::encrypted, this, [this] { emit encrypted(); });
        QObject::connect(reply, &QNetworkReply::sslErrors, this,
                         [this](const QList<QSslError>& errors) { emit sslErrors(errors); });
        if (m_server.hasNext()) {
            // A silent address is left for the next one, as a refusing one is.
            m_attempt.watch(reply, [this](QNetworkReply* expired) {
                // The expired reply may already have been replaced or the whole request ended;
                // only the current exchange may be given up.
                if (expired != m_reply || m_ended)
                    return;
                HostLookup::dropReply(m_reply, this);
                m_server.sendNext();
            });
        }
    }

    // Where a redirect answer leads, when the request's policy follows it;
    // an empty address otherwise.
    QUrl redirectToFollow(int status) const
    {
        if (!isRedirect(status))
            return {};
        // A policy set on the request wins over the manager's.
        const auto policy = QNetworkRequest::RedirectPolicy(
            m_original
                .attribute(QNetworkRequest::RedirectPolicyAttribute,
                           int(m_manager ? m_manager->redirectPolicy() : QNetworkRequest::NoLessSafeRedirectPolicy))
                .toInt());
        if (policy == QNetworkRequest::ManualRedirectPolicy)
            return {};
        const QUrl next = HostLookup::redirectTarget(url(), m_reply->rawHeader("Location"));
        if (next.isEmpty())
            return {};
        // Scheme, host and port must all match, so a step from http to https on the same host is
        // not followed. The 3xx reply then becomes the answer itself.
        if (policy == QNetworkRequest::SameOriginRedirectPolicy
            && (next.scheme().compare(url().scheme(), Qt::CaseInsensitive) != 0
                || next.host().compare(url().host(), Qt::CaseInsensitive) != 0
                || next.port(-1) != url().port(-1)))
            return {};
        return next;
    }

    // Reached from the inner signal and also from onReadyRead() and onFinished() when the head was
    // not handed on yet. If a redirect is followed or fails, m_answered stays false, which those
    // callers test afterwards.
    void onMetaData()
    {
        if (!m_reply || m_ended)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl next = m_answered ? QUrl() : redirectToFollow(status);
        if (!next.isEmpty()) {
            follow(status, next);
            return;
        }
        // Attributes and headers are copied before the signal, so that the caller's slots can read
        // them. Such a slot may abort the reply, which is why callers of this method check m_reply
        // and m_ended again.
        for (const QNetworkRequest::Attribute attribute : kAnswerAttributes)
            setAttribute(attribute, m_reply->attribute(attribute));
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            setRawHeader(name, value);
        m_answered = true;
        emit metaDataChanged();
    }

    void follow(int status, const QUrl& next)
    {
        // With a limit of 2, redirects are followed while m_redirects is 0 and 1; the third fails.
        if (m_redirects >= m_original.maximumRedirectsAllowed()) {
            fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return;
        }
        ++m_redirects;
        // Dropped before its body is read, so nothing of the redirect's own page gets into
        // m_buffer.
        HostLookup::dropReply(m_reply, this);
        // As browsers do: a 303, and a 301 or 302 after a POST, go on as a
        // GET without a body; a 307 or 308 repeats the request as it was.
        if (m_op != QNetworkAccessManager::HeadOperation
            && (status == 303 || ((status == 301 || status == 302) && m_op == QNetworkAccessManager::PostOperation))) {
            // The change is kept for later hops: a POST answered with 302 and then 307 goes on as
            // a GET. A PUT answered with 301 stays a PUT with its body, but one answered with 303
            // becomes a GET.
            m_op = QNetworkAccessManager::GetOperation;
            m_body.clear();
            m_hasBody = false;
            // An invalid QVariant removes the header; without a body its type and length would
            // describe nothing.
            m_original.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            m_original.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
            setOperation(m_op);
        }
        emit redirected(next);
        lookUp(next);
    }

    void onReadyRead()
    {
        if (!m_reply || m_ended)
            return;
        if (!m_answered) {
            // Body bytes come after the answer's head; nothing before it.
            if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0)
                return;
            // The caller must see the head before the first body byte. This may instead follow a
            // redirect, after which m_reply is null and there is nothing to read.
            onMetaData();
            if (!m_reply || !m_answered)
                return;
        }
        const QByteArray bytes = m_reply->readAll();
        // onFinished() calls this too, often with nothing left to read; the caller then gets no
        // empty readyRead().
        if (bytes.isEmpty())
            return;
        m_buffer += bytes;
        emit readyRead();
    }

    void onFinished()
    {
        if (!m_reply || m_ended)
            return;
        // Error and status are read up front, because the error is still needed after the inner
        // reply was dropped.
        const QNetworkReply::NetworkError error = m_reply->error();
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // This address did not take the connection: the server's next one.
        if (error != QNetworkReply::NoError && status == 0 && !m_answered && notTaken(error) && m_server.hasNext()) {
            HostLookup::dropReply(m_reply, this);
            m_server.sendNext();
            return;
        }
        // Makes sure that the head, or a redirect, is dealt with before the reply can finish, even
        // if no earlier signal did it.
        if (status != 0 && !m_answered) {
            onMetaData();
            if (!m_reply || m_ended)
                return; // a redirect followed, or a failure
        }
        if (m_answered) {
            // Collects the last bytes while the inner reply still exists, so their readyRead()
            // comes before finished().
            onReadyRead();
            if (!m_reply || m_ended)
                return;
        }
        const QString text = m_reply->errorString();
        HostLookup::dropReply(m_reply, this);
        // Qt reports a status such as 404 as an error too. The caller then has the head and body
        // already and gets the error on top.
        if (error != QNetworkReply::NoError) {
            setError(error, text);
            emit errorOccurred(error);
        }
        end();
    }

    void fail(QNetworkReply::NetworkError error, const QString& text)
    {
        if (m_ended)
            return;
        // Timer, lookup, attempt and exchange are stopped before any signal goes out, so none of
        // them can act on a failed request.
        m_lookupTimer.stop();
        m_server.cancel(); // a lookup under way is left to end by itself
        m_attempt.stop();
        HostLookup::dropReply(m_reply, this);
        setError(error, text);
        emit errorOccurred(error);
        end();
    }

    void end()
    {
        if (m_ended)
            return;
        // Set before finished() is emitted, so a slot that calls abort() or close() does not end
        // the reply a second time. setFinished() makes isFinished() true for those slots.
        m_ended = true;
        m_lookupTimer.stop();
        m_attempt.stop();
        setFinished(true);
        emit finished();
    }

    QPointer<LookedUpNetworkAccess> m_manager;
    QNetworkRequest m_original; // as the caller made it (by name); its method may turn to GET
    QNetworkAccessManager::Operation m_op;
    // Kept for the whole request, since the next address or a 307 or 308 needs the same bytes
    // again.
    QByteArray m_body;
    // Tells an empty body from no body at all, which m_body alone cannot.
    bool m_hasBody = false;
    HostAddresses m_server;
    QPointer<QNetworkReply> m_reply; // the exchange with one address
    ReplyAttemptBound m_attempt;     // its connection's bound while more addresses are left
    QTimer m_lookupTimer;
    QByteArray m_buffer; // body bytes not read by the caller yet
    QList<QSslError> m_ignoredSslErrors;
    int m_redirects = 0;
    bool m_answered = false; // the answer's head was handed on
    bool m_ignoreAllSslErrors = false;
    bool m_ended = false;
};

LookedUpNetworkAccess::LookedUpNetworkAccess(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

LookedUpNetworkAccess::~LookedUpNetworkAccess()
{
    // The replies are deleted here rather than by ~QObject, which runs after
    // ~QNetworkAccessManager: their destructors abort inner replies that this manager made. They
    // are gathered in a list first, because deleting a child changes children().
    QList<LookedUpReply*> replies;
    for (QObject* child : children()) {
        // LookedUpReply has no Q_OBJECT, so qobject_cast cannot pick it out.
        if (auto* reply = dynamic_cast<LookedUpReply*>(child))
            replies.append(reply);
    }
    qDeleteAll(replies);
}

QNetworkRequest LookedUpNetworkAccess::requestTo(const QNetworkRequest& request, const QHostAddress& address)
{
    // A request by name sent to an address goes over HTTP/1.1, with the
    // name in "Host" and as the certificate's name.
    return HostLookup::requestToAddress(request, address);
}

QNetworkReply* LookedUpNetworkAccess::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    if (!isHttpWithHost(request.url()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // Read into memory at once, because the body may have to be sent several times and a device
    // may be readable only once.
    QByteArray body;
    if (outgoingData)
        body = outgoingData->readAll();
    return new LookedUpReply(this, op, request, std::move(body), outgoingData != nullptr);
}

QNetworkReply* LookedUpNetworkAccess::send(Operation op, const QNetworkRequest& request, const QByteArray& body,
                                           bool hasBody)
{
    QBuffer* data = nullptr;
    if (hasBody) {
        // A new buffer for each exchange starts at the first byte, wherever the one before it
        // stopped.
        data = new QBuffer;
        data->setData(body);
        data->open(QIODevice::ReadOnly);
    }
    // The base class is called by name: the override in this class would wrap the request in
    // another LookedUpReply, and so on without end.
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
    // The buffer must last as long as the upload reads from it, so the reply owns it and deletes
    // it.
    if (data)
        data->setParent(reply);
    return reply;
}
