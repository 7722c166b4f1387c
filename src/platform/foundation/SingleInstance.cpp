#include "platform/foundation/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSingleInstance, "plenvix.foundation")

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequestBytes = 64;
// How often a later start asks a holder that is not listening yet.
constexpr int kRetryMs = 20;

} // namespace

SingleInstance::SingleInstance(const QString& dir, QObject* parent)
    : QObject(parent)
    , m_dir(QFileInfo(dir).absoluteFilePath())
    , m_lockPath(m_dir + QStringLiteral("/plenvix.lock"))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The file stays: a later start may have it open already, waiting for
    // the lock, and must lock the same file as any start after it.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::serverNameFor(const QString& dir)
{
    const QByteArray key = QFileInfo(dir).absoluteFilePath().toUtf8();
    return QStringLiteral("plenvix-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::Result SingleInstance::start(int answerTimeoutMs, Listen when)
{
    if (m_lockFd >= 0)
        return Result::First;
    QDir().mkpath(m_dir);
    const QByteArray path = QFile::encodeName(m_lockPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Result::Failed;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        m_lockFd = fd;
        // The holder's process number, for a person who looks; nothing
        // reads it, and a file left empty (a full disk) locks all the same.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        const bool noted = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
        Q_UNUSED(noted)
        if (when == Listen::Now)
            listen();
        return Result::First;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (!held)
        return Result::Failed;

    // One bound for the whole exchange with the running instance.
    const QDeadlineTimer deadline(answerTimeoutMs);
    const auto left = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    QLocalSocket socket;
    // The holder opens its socket once its window shows: until then it is
    // asked again every few milliseconds, within the same bound.
    const QString name = serverNameFor(m_dir);
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(left()))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return Result::Running;
        QThread::msleep(ulong(std::min(kRetryMs, left())));
        if (deadline.hasExpired())
            return Result::Running;
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(left()))
        return Result::Running;
    QByteArray answer;
    while (answer.size() < kAnswer.size() && !deadline.hasExpired() && socket.waitForReadyRead(left()))
        answer += socket.read(kAnswer.size() - answer.size());
    return answer == kAnswer ? Result::HandedOver : Result::Running;
}

void SingleInstance::listen()
{
    if (m_lockFd < 0 || m_server)
        return;
    const QString name = serverNameFor(m_dir);
    // The lock is ours, so a socket of that name is a leftover of a
    // process that ended without closing it.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qCWarning(lcSingleInstance, "single instance: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray request = socket->property("request").toByteArray() + socket->read(kMaxRequestBytes);
                if (!request.contains('\n') && request.size() < kMaxRequestBytes) {
                    socket->setProperty("request", request);
                    return; // the rest of the line is still on its way
                }
                if (request.startsWith(kRequest)) {
                    emit activationRequested();
                    socket->write(kAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
            // A peer that says nothing is dropped after a while.
            QObject* guard = socket;
            QTimer::singleShot(5000, guard, [socket] { socket->abort(); });
        }
    });
}
