/*
 * Resolves host names on detached threads and brings each answer back through a shared registry
 * keyed by lookup id. lookupHost() registers the callback, the thread runs resolve() and posts
 * deliver() to the context, and deliver() takes the entry out before calling back. Being
 * registered is what keeps an answer wanted: an abort, the context's destruction and
 * applicationEnding() remove the entry, and a late answer then finds nothing. HostLookup objects
 * hold one such id, HostAddresses walks through the addresses found, and requestToAddress() lets
 * an HTTP client ask one of them under the original name.
 */
#include "platform/net/names/HostLookup.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcHostLookup, "plenvix.net.hostlookup", QtWarningMsg)

namespace {

struct Pending {
    QObject* context = nullptr; // valid while the entry is registered (destroyed() removes it)
    HostLookup::Done done;
    // The link to the context's destroyed() signal; it is cut when the entry leaves the registry,
    // so a context that outlives many lookups doesn't gather connections.
    QMetaObject::Connection watch;
};

// The lookups under way. Never destroyed: a lookup thread that returns while
// the process is ending still finds it.
struct Registry {
    std::mutex mutex;
    // Guarded by mutex, as is nextId. Whoever erases an entry first, the answer or an abort,
    // decides whether the callback runs.
    std::map<int, std::shared_ptr<Pending>> pending;
    int nextId = 0;
    std::atomic<bool> ending{false};
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

std::atomic<int> g_threadsRunning{0};
std::atomic<int> g_namesLookedUp{0};

HostLookup::Result resolve(const QByteArray& name)
{
    HostLookup::Result result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing an address once per type; the
    // contains() check below drops duplicates that still remain.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int code = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    // On failure there is no list to free, so returning here leaks nothing.
    if (code != 0) {
        result.error = QString::fromLocal8Bit(::gai_strerror(code));
        return result;
    }
    for (const addrinfo* at = list; at; at = at->ai_next) {
        if (at->ai_family != AF_INET && at->ai_family != AF_INET6)
            continue;
        const QHostAddress address(at->ai_addr);
        if (!address.isNull() && !result.addresses.contains(address))
            result.addresses.append(address);
    }
    ::freeaddrinfo(list);
    if (result.addresses.isEmpty())
        result.error = QStringLiteral("no IPv4 or IPv6 address");
    return result;
}

// Main thread: lookup id taken off the list of those under way, its
// context no longer watched; null when it was answered or dropped already.
std::shared_ptr<Pending> takePending(int id)
{
    Registry& r = registry();
    std::shared_ptr<Pending> entry;
    {
        std::lock_guard lock(r.mutex);
        const auto found = r.pending.find(id);
        if (found == r.pending.end())
            return nullptr;
        // This copy keeps the entry alive past the erase, so the disconnect here and the callback
        // in deliver() run without the lock. The mutex isn't recursive: a callback that starts or
        // aborts a lookup would otherwise deadlock.
        entry = found->second;
        r.pending.erase(found);
    }
    QObject::disconnect(entry->watch);
    return entry;
}

// Main thread: the answer of lookup id, unless it was dropped meanwhile.
void deliver(int id, const HostLookup::Result& result)
{
    // Taking the entry before calling back means that a callback runs at most once per id.
    const std::shared_ptr<Pending> entry = takePending(id);
    if (entry && entry->done)
        entry->done(result);
}

// Main thread: an answer that needs no lookup, through the event loop.
void answerLater(QObject* context, int id, HostLookup::Done done, const HostLookup::Result& result)
{
    // Without a context or an event loop there is nowhere to deliver, so done is dropped uncalled.
    if (!context || !QCoreApplication::instance())
        return;
    Registry& r = registry();
    auto entry = std::make_shared<Pending>();
    entry->context = context;
    entry->done = std::move(done);
    {
        std::lock_guard lock(r.mutex);
        r.pending.emplace(id, entry);
    }
    entry->watch = QObject::connect(context, &QObject::destroyed, [id] { HostLookup::abortHostLookup(id); });
    // Queued even though the answer is known, so that the caller has the id before done runs and
    // can still abort it.
    QMetaObject::invokeMethod(context, [id, result] { deliver(id, result); }, Qt::QueuedConnection);
}

} // namespace

int HostLookup::lookupHost(const QString& name, QObject* context, Done done)
{
    Registry& r = registry();
    int id;
    {
        std::lock_guard lock(r.mutex);
        // Ids stay positive, which leaves 0 free to mean "no lookup" in m_id. When the counter
        // reaches 1073741824, that id is still handed out and the next one is 1.
        id = ++r.nextId;
        if (r.nextId >= (1 << 30))
            r.nextId = 0;
    }
    // Checked before the ending test, so a literal address gets its normal answer even then.
    const QHostAddress literal = literalAddress(name);
    if (!literal.isNull()) {
        answerLater(context, id, std::move(done), {{literal}, QString()});
        return id;
    }
    if (isApplicationEnding()) {
        answerLater(context, id, std::move(done), {{}, QStringLiteral("the application is ending")});
        return id;
    }
    const QByteArray wanted = QUrl::toAce(name);
    // A name that can't be encoded comes out empty, and 253 characters is the longest a DNS name
    // can be in text form.
    if (wanted.isEmpty() || wanted.size() > 253) {
        answerLater(context, id, std::move(done), {{}, QStringLiteral("no usable host name: %1").arg(name)});
        return id;
    }
    if (!context)
        return id;

    auto entry = std::make_shared<Pending>();
    entry->context = context;
    entry->done = std::move(done);
    {
        std::lock_guard lock(r.mutex);
        // Registered before the thread starts, or a quick answer would find no entry and be lost.
        r.pending.emplace(id, entry);
    }
    entry->watch = QObject::connect(context, &QObject::destroyed, [id] { abortHostLookup(id); });

    // Raised before the thread exists, so its decrement can't come first; the catch branch takes
    // it back when no thread starts.
    ++g_threadsRunning;
    ++g_namesLookedUp;
    try {
        std::thread([id, wanted] {
            pthread_setname_np(pthread_self(), kThreadName);
            // The slow part runs without the lock, so a silent name server doesn't hold up other
            // lookups or aborts.
            const Result result = resolve(wanted);
            --g_threadsRunning;
            Registry& reg = registry();
            // The post happens under the lock that abortHostLookup() (and so
            // the context's destruction) takes: the context is alive here.
            std::lock_guard lock(reg.mutex);
            const auto found = reg.pending.find(id);
            if (found == reg.pending.end() || reg.ending.load())
                return;
            // Only the id and the result travel, not the entry: deliver() looks the id up again,
            // since an abort may still come between this post and its turn in the event loop.
            QMetaObject::invokeMethod(found->second->context, [id, result] { deliver(id, result); },
                                      Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& e) {
        --g_threadsRunning;
        qCWarning(lcHostLookup) << "cannot start a lookup thread:" << e.what();
        {
            std::lock_guard lock(r.mutex);
            // The old entry has to go first, because answerLater() registers the failure under the
            // same id and emplace() would keep an existing entry.
            r.pending.erase(id);
        }
        QObject::disconnect(entry->watch);
        answerLater(context, id, std::move(entry->done), {{}, QStringLiteral("cannot start the lookup")});
    }
    return id;
}

void HostLookup::abortHostLookup(int id)
{
    takePending(id);
}

void HostLookup::applicationEnding()
{
    Registry& r = registry();
    std::map<int, std::shared_ptr<Pending>> dropped;
    {
        std::lock_guard lock(r.mutex);
        r.ending.store(true);
        // The entries are swapped out under the lock but released after it, so the destructors of
        // what the callbacks captured may call back into this class.
        dropped.swap(r.pending);
    }
    for (auto& [id, entry] : dropped)
        QObject::disconnect(entry->watch);
}

QHostAddress HostLookup::literalAddress(const QString& host)
{
    QStringView text(host);
    // "[::1]" is read as "::1"; text without both brackets is tried as it stands.
    if (text.size() > 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text.toString()))
        return {};
    return address;
}

bool HostLookup::isApplicationEnding()
{
    return registry().ending.load() || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

int HostLookup::threadsRunning()
{
    return g_threadsRunning.load();
}

int HostLookup::namesLookedUp()
{
    return g_namesLookedUp.load();
}

HostLookup::HostLookup(QObject* parent)
    : QObject(parent)
{
}

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::start(const QString& host, Answered done)
{
    cancel();
    int* const held = &m_id;
    m_id = lookupHost(host, this, [held, done = std::move(done)](const Result& result) {
        // The answer comes only while this object lives (it is the context).
        *held = 0;
        if (done)
            done(result.addresses, result.error);
    });
}

void HostLookup::cancel()
{
    if (m_id != 0)
        abortHostLookup(m_id);
    m_id = 0;
}

QNetworkRequest HostLookup::requestToAddress(QNetworkRequest request, const QHostAddress& address)
{
    const QUrl url = request.url();
    QUrl target = url;
    target.setHost(address.toString());
    request.setUrl(target);
    QByteArray host = QUrl::toAce(url.host());
    // A colon here can only belong to an IPv6 address, which needs brackets to keep it apart from
    // the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", host);
    request.setPeerVerifyName(url.host());
    // Over HTTP/2 the client takes the request's authority from the url,
    // the address, and drops the "Host" field: a server with many names on
    // one address would answer for another site (or 421). A request to a
    // name looked up here therefore speaks HTTP/1.1, where "Host" names the
    // site; the certificate name (and so the TLS server name) stays the
    // looked-up name either way.
    if (literalAddress(url.host()).isNull()) {
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, false);
        request.setAttribute(QNetworkRequest::Http2DirectAttribute, false);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QUrl HostLookup::redirectTarget(const QUrl& from, const QByteArray& location)
{
    const QByteArray text = location.trimmed();
    if (text.isEmpty())
        return {};
    const QUrl next = from.resolved(QUrl::fromEncoded(text));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || next.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    if (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
        return {};
    return next;
}

int HostLookup::pendingLookups()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return int(r.pending.size());
}

void HostLookup::applicationStarting()
{
    registry().ending.store(false);
}

void HostLookup::dropReply(QPointer<QNetworkReply>& reply, QObject* receiver)
{
    if (QNetworkReply* dropped = reply) {
        reply = nullptr;
        // Disconnected before abort(), which emits finished() from inside the call and would
        // otherwise re-enter the receiver. The pointer is cleared even earlier, so other handlers
        // no longer see the reply.
        dropped->disconnect(receiver);
        if (dropped->isRunning())
            dropped->abort();
        dropped->deleteLater();
    }
}

void HostAddresses::start(const QUrl& url, Send send, Fail fail)
{
    m_url = url;
    m_addresses.clear();
    m_send = std::move(send);
    // Capturing this is sound because m_lookup is a member and the context of its own lookup: when
    // this object goes, the answer is dropped with it.
    m_lookup.start(url.host(), [this, fail = std::move(fail)](const QList<QHostAddress>& addresses,
                                                             const QString& error) {
        if (addresses.isEmpty()) {
            if (fail)
                fail(error);
            return;
        }
        m_addresses = addresses;
        sendNext();
    });
}

void HostAddresses::sendNext()
{
    // With nothing left to try, this returns silently and doesn't call fail; callers find out
    // through hasNext().
    if (m_addresses.isEmpty() || !m_send)
        return;
    // Removed before send runs, so each address is handed out once and hasNext() already tells
    // about the rest.
    const QHostAddress address = m_addresses.takeFirst();
    const Send send = m_send; // send may start anew
    send(m_url, address);
}

void HostAddresses::cancel()
{
    m_lookup.cancel();
    // m_send stays, but with no addresses left a later sendNext() does nothing.
    m_addresses.clear();
}
