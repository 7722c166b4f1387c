#include "NQCurlClass.h"

#include "core/Conversions.h"
#include "core/HeaderText.h"
#include "engine/NQCannotRun.h"
#include "platform/curl/CurlLibrary.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/SystemErrorText.h"
#include "probes/common/NQTargetHost.h"
#include "probes/dns/NQDNSResolve.h"

#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcPageFetch, "plenvix.pagefetch", QtWarningMsg)

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// Milliseconds of a span in seconds: times 1000, in single precision,
// rounded down.
int floorMs(double seconds)
{
    const float ms = float(seconds * 1000.0);
    return Conversions::clampToInt32(std::floor(double(ms)));
}

QString number(int v)
{
    return QString::asprintf("%d", v);
}

QVariantMap failed(const QString& why = QString())
{
    QVariantMap result{{QStringLiteral("STATE"), QStringLiteral("0")}};
    if (!why.isEmpty())
        result.insert(QStringLiteral("info"), why);
    return result;
}

// A fetch that could not be tried: a failure that also says what is missing
// (NQCannotRun), so that nothing is stored as a measured failure.
QVariantMap notTried(QVariantMap cannotRun)
{
    cannotRun.insert(QStringLiteral("STATE"), QStringLiteral("0"));
    return cannotRun;
}

} // namespace

// libcurl is loaded with its module when the first handle is made; without
// the module there is no handle and every fetch fails.
struct NQCurlClass::Handle {
    const CurlFunctions* api = nullptr;
    CURL* curl = nullptr;
    QString error; // why there is no libcurl
    Handle()
    {
        api = CurlLibrary::functions(&error);
        if (api)
            curl = api->easy_init();
        else
            qCWarning(lcPageFetch).noquote() << "page fetch: no libcurl:" << error;
    }
    ~Handle()
    {
        if (curl)
            api->easy_cleanup(curl);
    }
};

bool NQCurlClass::isUsableAddress(const QString& urlString)
{
    const QString text = urlString.trimmed();
    if (NQCannotRun::isMissingText(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (!url.scheme().isEmpty())
        return !url.host().isEmpty();
    // Without a scheme libcurl takes the text as host and path of an HTTP
    // address, as a browser's address bar does: it must then start with a
    // host name.
    const QUrl asHttp(QStringLiteral("http://") + text, QUrl::StrictMode);
    return asHttp.isValid() && !asHttp.host().isEmpty();
}

// How another thread ends a running transfer: the flag is read by the
// transfer's loop, and the wake-up ends the loop's wait at once.
struct NQCurlClass::Abort {
    std::atomic<bool> requested{false};
    std::mutex mutex;
    const CurlFunctions* api = nullptr;
    CURLM* multi = nullptr; // while the transfer runs

    void request()
    {
        requested = true;
        std::lock_guard lock(mutex);
        if (multi)
            api->multi_wakeup(multi);
    }
};

namespace {

// One transfer of the easy handle, driven as curl_easy_perform drives it
// (wait for activity, at most 1 s; then let libcurl work; until the
// transfer is done), so that the times are those of the blocking call; an
// abort ends it between two steps.
CURLcode performTransfer(const CurlFunctions& lib, CURL* easy, NQCurlClass::Abort* abort)
{
    CURLM* multi = lib.multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (lib.multi_add_handle(multi, easy) != CURLM_OK) {
        lib.multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    if (abort) {
        std::lock_guard lock(abort->mutex);
        abort->multi = multi;
    }
    CURLcode result = CURLE_OK;
    CURLMcode mcode = CURLM_OK;
    for (bool done = false; !done && mcode == CURLM_OK;) {
        if (abort && abort->requested.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        mcode = lib.multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (abort && abort->requested.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (mcode == CURLM_OK)
            mcode = lib.multi_perform(multi, &running);
        if (mcode == CURLM_OK && running == 0) {
            int left = 0;
            if (CURLMsg* msg = lib.multi_info_read(multi, &left)) {
                result = msg->data.result;
                done = true;
            }
        }
    }
    if (mcode != CURLM_OK)
        result = mcode == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    if (abort) {
        std::lock_guard lock(abort->mutex);
        abort->multi = nullptr;
    }
    lib.multi_remove_handle(multi, easy);
    lib.multi_cleanup(multi);
    return result;
}

} // namespace

NQCurlClass::NQCurlClass()
{
    m_handle = std::make_unique<Handle>();
}

NQCurlClass::~NQCurlClass()
{
    endBackgroundFetch();
}

NQCurlClass& NQCurlClass::sharedInstance()
{
    static NQCurlClass instance;
    return instance;
}

void NQCurlClass::httpCurlWithURLString(const QString& urlString)
{
    httpCurl(urlString);
}

void NQCurlClass::httpCurl(const QString& urlString)
{
    endBackgroundFetch();
    deliver(fetch(urlString));
}

void NQCurlClass::httpCurlInBackground(const QString& urlString)
{
    endBackgroundFetch();
    // Everything the fetch reads of this object is settled here, on the
    // caller's thread: the comment (defaulted now, so the fetch only reads
    // it) and the handle, which nothing else touches until the fetch has
    // been joined.
    if (m_UAcomment.isEmpty())
        m_UAcomment = QString::fromLatin1(DefaultComment);
    auto abort = std::make_shared<Abort>();
    abort->api = m_handle ? m_handle->api : nullptr;
    m_abort = abort;
    m_call.startCancellable<QVariantMap>(
        [this, urlString, abort](int cancelFd) { return fetch(urlString, abort.get(), cancelFd); },
        [this](const QVariantMap& dic) {
            m_abort.reset();
            deliver(dic);
        });
}

void NQCurlClass::endBackgroundFetch()
{
    if (m_abort)
        m_abort->request();
    m_call.cancel();
    m_call.join();
    m_abort.reset();
}

void NQCurlClass::stop()
{
    endBackgroundFetch();
    m_handle.reset();
}

void NQCurlClass::deliver(const QVariantMap& dic)
{
    if (m_delegate)
        m_delegate->NQCurlClassFinishDic(this, dic);
}

QVariantMap NQCurlClass::fetch(const QString& urlString, Abort* abort, int cancelFd)
{
    std::unique_ptr<std::FILE, FileCloser> body(std::fopen(QFile::encodeName(bodyFilePath()).constData(), "wb"));
    if (!body) {
        // The tester reads the system's reason in the interface's words.
        const int error = errno;
        const QString why = SystemErrorText::describe(QString::fromLocal8Bit(std::strerror(error)), error);
        std::fprintf(stderr, "cannot open %s for the page body\n", qPrintable(bodyFilePath()));
        return notTried(NQCannotRun::info(QStringLiteral("无法写入页面文件"),
                                          QStringLiteral("%1: %2").arg(bodyFilePath(), why)));
    }
    if (m_handle && !m_handle->api)
        return notTried(NQCannotRun::missingModule(CurlLibrary::purpose(), m_handle->error));
    if (!m_handle || !m_handle->curl)
        return failed();
    if (!isUsableAddress(urlString))
        return notTried(NQCannotRun::missingAddress(urlString));
    const QUrl url(urlString.trimmed(), QUrl::StrictMode);
    const QByteArray address = url.toEncoded();

    if (m_UAcomment.isEmpty())
        m_UAcomment = QString::fromLatin1(DefaultComment);
    const QByteArray userAgent = userAgentFor(m_UAcomment).toUtf8();

    const CurlFunctions& lib = *m_handle->api;
    CURL* c = m_handle->curl;
    lib.easy_reset(c);
    lib.easy_setopt(c, CURLOPT_URL, address.constData());
    lib.easy_setopt(c, CURLOPT_VERBOSE, 1L);
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // No global name cache: libcurl ignores this option today; kept so that
    // an older library does not share lookups between fetches either.
    lib.easy_setopt(c, CURLOPT_DNS_USE_GLOBAL_CACHE, 0L);
#pragma GCC diagnostic pop
    lib.easy_setopt(c, CURLOPT_COOKIELIST, ""); // the cookie engine on, nothing loaded
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeOutSeconds);
    lib.easy_setopt(c, CURLOPT_CERTINFO, 1L);
    lib.easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    lib.easy_setopt(c, CURLOPT_TIMEOUT, TransferTimeOutSeconds);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, body.get());
    lib.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip,deflate");
    lib.easy_setopt(c, CURLOPT_USERAGENT, userAgent.constData());
    // Time-outs by the clock, not by signals: other threads run in this process.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while libcurl's resolver thread still waits for a
    // name server does not wait for it (the thread ends by itself).
    lib.easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    // libcurl's own words for a failure (a name not found, a lookup or a
    // connect timed out), which the page screen shows as the reason.
    char errorText[CURL_ERROR_SIZE] = {};
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = performTransfer(lib, c, abort);
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    // The file holds the whole body before the result goes out.
    const bool closed = std::fclose(body.release()) == 0;
    lib.easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK)
        return failed(code == CURLE_ABORTED_BY_CALLBACK ? QString() : QString::fromUtf8(errorText).trimmed());
    if (!closed)
        return failed();

    Timings t;
    curl_off_t size = 0;
    curl_off_t speed = 0;
    lib.easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &size);
    lib.easy_getinfo(c, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    t.sizeDownload = double(size);
    t.speedDownload = double(speed);
    lib.easy_getinfo(c, CURLINFO_NAMELOOKUP_TIME, &t.nameLookup);
    lib.easy_getinfo(c, CURLINFO_CONNECT_TIME, &t.connect);
    lib.easy_getinfo(c, CURLINFO_PRETRANSFER_TIME, &t.preTransfer);
    lib.easy_getinfo(c, CURLINFO_STARTTRANSFER_TIME, &t.startTransfer);
    lib.easy_getinfo(c, CURLINFO_TOTAL_TIME, &t.total);
    char* ip = nullptr;
    lib.easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip);
    t.primaryIp = QString::fromLatin1(ip ? ip : "");

    QVariantMap result = resultFromTimings(t);
    if (abort && abort->requested.load())
        return failed(); // reaches nobody
    if (Conversions::leadingInt(result.value(QStringLiteral("DNSDELAY")).toString()) < 1) {
        // A stop during this lookup makes cancelFd readable, which ends its
        // wait for the name server at once.
        const QVariantMap lookup = NQDNSResolve(cancelFd).dnsResolveStart(NQTargetHost::hostOfDest(urlString));
        if (abort && abort->requested.load())
            return failed(); // reaches nobody
        addSeparateLookup(result, lookup.value(QStringLiteral("delay")).toString());
    }
    return result;
}

QVariantMap NQCurlClass::resultFromTimings(const Timings& t)
{
    const int dns = floorMs(t.nameLookup);
    const int conn = floorMs(t.connect - t.nameLookup);
    const int send = floorMs(t.startTransfer - t.connect);
    const int recv = floorMs(t.total - t.startTransfer);
    const int packet = dns + conn + send;
    const int page = packet + recv;
    return {
        {QStringLiteral("DNSDELAY"), number(dns)},
        {QStringLiteral("CONNDELAY"), number(conn)},
        {QStringLiteral("SENDDELAY"), number(send)},
        {QStringLiteral("RECVDELAY"), number(recv)},
        {QStringLiteral("PACKETDELAY"), number(packet)},
        {QStringLiteral("PAGEDELAY"), number(page)},
        {QStringLiteral("DESIP"), t.primaryIp},
        {QStringLiteral("PAGESIZE"), QString::asprintf("%.0f", t.sizeDownload)},
        {QStringLiteral("RATE"), QString::asprintf("%.0f", t.speedDownload)},
        {QStringLiteral("STATE"), QStringLiteral("1")},
    };
}

void NQCurlClass::addSeparateLookup(QVariantMap& result, const QString& delay)
{
    const int ms = Conversions::leadingInt(delay);
    const int packet = Conversions::leadingInt(result.value(QStringLiteral("PACKETDELAY")).toString());
    const int page = Conversions::leadingInt(result.value(QStringLiteral("PAGEDELAY")).toString());
    result.insert(QStringLiteral("DNSDELAY"), delay);
    result.insert(QStringLiteral("PACKETDELAY"), number(Conversions::clampToInt32(qint64(ms) + packet)));
    result.insert(QStringLiteral("PAGEDELAY"), number(Conversions::clampToInt32(qint64(ms) + page)));
}

QString NQCurlClass::userAgentFor(const QString& comment)
{
    // A comment (from a test script, or a row stored before comments were
    // cleaned) never carries a line end or other control into the header.
    const QString clean = HeaderText::withoutControls(comment);
    const QString c = clean.isEmpty() ? QString::fromLatin1(DefaultComment) : clean;
    return QStringLiteral("Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) "
                          "Version/3.0 Mobile/1C28 Safari/419.3 plenvix/1.0 (%1)")
        .arg(c);
}

QString NQCurlClass::bodyFilePath()
{
    return AppPaths::documentPath(QStringLiteral("curl.html"));
}

qsizetype NQCurlClass::copyUpToThisManyBytes(qsizetype count, char* destination)
{
    const qsizetype left = m_dataToSend.size() - m_dataToSendBookmark;
    const qsizetype n = qBound<qsizetype>(0, count, left);
    if (n == 0 || !destination)
        return 0;
    std::memcpy(destination, m_dataToSend.constData() + m_dataToSendBookmark, size_t(n));
    m_dataToSendBookmark += n;
    return n;
}

void NQCurlClass::insertText(const QString&)
{
    QEventLoop loop;
    QTimer::singleShot(100, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
