#include "platform/net/HostLookup.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> g_threadsRunning{0};

} // namespace

// What the owner and the lookup thread share; the last of them frees it
// (and closes the descriptor), so a thread left to finish alone never
// writes to a closed or reused one.
struct HostLookup::Shared {
    Shared()
        : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~Shared()
    {
        if (eventFd >= 0)
            ::close(eventFd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int eventFd;
    std::mutex mutex;
    bool finished = false;
    QList<QHostAddress> addresses;
    QString error;
};

HostLookup::HostLookup(QObject* parent)
    : QObject(parent)
{
}

HostLookup::~HostLookup()
{
    cancel();
}

int HostLookup::threadsRunning()
{
    return g_threadsRunning.load();
}

void HostLookup::cancel()
{
    ++m_run;
    m_done = nullptr;
    if (m_notifier) {
        // It may be the notifier whose signal runs now.
        m_notifier->setEnabled(false);
        m_notifier->disconnect(this);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_shared.reset();
}

void HostLookup::answerLater(const QList<QHostAddress>& addresses, const QString& error)
{
    const int run = m_run;
    QMetaObject::invokeMethod(
        this,
        [this, run, addresses, error] {
            if (run != m_run || !m_done)
                return;
            const Done done = std::move(m_done);
            m_done = nullptr;
            done(addresses, error);
        },
        Qt::QueuedConnection);
}

void HostLookup::start(const QString& host, Done done)
{
    cancel();
    m_done = std::move(done);

    QHostAddress literal;
    QString name = host;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (literal.setAddress(name)) {
        answerLater({literal}, QString());
        return;
    }
    // The exit has begun: no lookup starts any more.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        answerLater({}, QStringLiteral("the application is ending"));
        return;
    }
    const QByteArray ascii = QUrl::toAce(name);
    if (ascii.isEmpty() || ascii.size() > 253) {
        answerLater({}, QStringLiteral("no usable host name: %1").arg(host));
        return;
    }

    auto shared = std::make_shared<Shared>();
    if (shared->eventFd < 0) {
        answerLater({}, QStringLiteral("cannot make the lookup's descriptor"));
        return;
    }
    m_shared = shared;
    m_notifier = new QSocketNotifier(qintptr(shared->eventFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HostLookup::deliver);

    ++g_threadsRunning;
    try {
        std::thread([shared, ascii] {
            pthread_setname_np(pthread_self(), "host-lookup");
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            const int code = ::getaddrinfo(ascii.constData(), nullptr, &hints, &found);
            QList<QHostAddress> addresses;
            for (addrinfo* a = found; code == 0 && a; a = a->ai_next) {
                const QHostAddress address(a->ai_addr);
                if (!address.isNull() && !addresses.contains(address))
                    addresses.append(address);
            }
            if (found)
                ::freeaddrinfo(found);
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->finished = true;
                shared->addresses = addresses;
                if (code != 0)
                    shared->error = QString::fromLocal8Bit(::gai_strerror(code));
                else if (addresses.isEmpty())
                    shared->error = QStringLiteral("the name has no address");
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(shared->eventFd, &one, sizeof one);
            --g_threadsRunning;
        }).detach();
    } catch (const std::system_error& e) {
        --g_threadsRunning;
        Done keep = std::move(m_done);
        cancel();
        m_done = std::move(keep);
        answerLater({}, QStringLiteral("cannot start the lookup: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

QNetworkRequest HostLookup::requestToAddress(QNetworkRequest request, const QHostAddress& address)
{
    const QUrl url = request.url();
    QUrl target = url;
    target.setHost(address.toString());
    request.setUrl(target);
    QByteArray host = QUrl::toAce(url.host());
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", host);
    request.setPeerVerifyName(url.host());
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

void HostLookup::deliver()
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared)
        return;
    QList<QHostAddress> addresses;
    QString error;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->finished)
            return;
        addresses = shared->addresses;
        error = shared->error;
    }
    const Done done = std::move(m_done);
    cancel();
    if (done)
        done(addresses, error);
}
