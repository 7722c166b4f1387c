#include "platform/foundation/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequestBytes = 64;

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
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::serverNameFor(const QString& dir)
{
    const QByteArray key = QFileInfo(dir).absoluteFilePath().toUtf8();
    return QStringLiteral("plenvix-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::Result SingleInstance::start(int answerTimeoutMs)
{
    QDir().mkpath(m_dir);
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock left by a process that is gone is taken over (QLockFile checks
    // the process named in it); a live holder's lock never grows stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Result::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        m_lock.reset();
        return Result::Failed;
    }
    m_lock.reset();

    QLocalSocket socket;
    socket.connectToServer(serverNameFor(m_dir));
    if (!socket.waitForConnected(answerTimeoutMs))
        return Result::Running;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return Result::Running;
    QByteArray answer;
    while (answer.size() < kAnswer.size() && socket.waitForReadyRead(answerTimeoutMs))
        answer += socket.read(kAnswer.size() - answer.size());
    return answer == kAnswer ? Result::HandedOver : Result::Running;
}

void SingleInstance::listen()
{
    const QString name = serverNameFor(m_dir);
    // The lock is ours, so a socket of that name is a leftover of a
    // process that ended without closing it.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server->errorString()));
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
