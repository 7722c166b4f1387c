#include "FtpPeer.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace plenvix::test {

namespace {
const char* const kPython = "/usr/bin/python3";
}

FtpPeer::~FtpPeer()
{
    stop();
}

QString FtpPeer::unavailableReason()
{
    if (!QFileInfo::exists(QString::fromLatin1(kPython)))
        return QStringLiteral("/usr/bin/python3 is not installed");
    QByteArray out;
    if (runCommand(QString::fromLatin1(kPython), {"-c", "import pyftpdlib"}, 20000, &out) != 0)
        return QStringLiteral("python3-pyftpdlib is not installed for /usr/bin/python3");
    return QString();
}

bool FtpPeer::start(const Options& options, QString* error)
{
    stop();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    static int serial = 0;
    const QString base = homeDir() + QStringLiteral("/ftp-peer-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++serial);
    m_root = base + QStringLiteral("/root");
    m_log = base + QStringLiteral("/events.jsonl");
    QDir().mkpath(m_root);
    m_host = options.host;

    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = options.port ? options.port : freeLoopbackPort();
        if (m_port == 0)
            continue;
        QStringList args{sourcePath(QStringLiteral("scripts/peers/ftp_peer.py")),
                         "--host", options.host, "--port", QString::number(m_port),
                         "--root", m_root, "--log", m_log};
        for (const QString& user : options.users)
            args << "--user" << user;
        for (const QString& file : options.files)
            args << "--file" << file;
        for (const QString& folder : options.folders)
            args << "--mkdir" << folder;
        if (options.rate > 0)
            args << "--rate" << QString::number(options.rate);
        args += options.extra;

        QString program = QString::fromLatin1(kPython);
        if (!options.prefix.isEmpty()) {
            args.prepend(program);
            args = options.prefix.mid(1) + args;
            program = options.prefix.first();
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(program, args);
        if (!m_process->waitForStarted(5000))
            return fail(QStringLiteral("the FTP peer did not start: ") + m_process->errorString());
        QDeadlineTimer deadline(15000);
        QByteArray out;
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(100);
            out += m_process->readAllStandardOutput();
            if (out.contains("READY"))
                return true;
        }
        const QByteArray err = m_process->readAllStandardError();
        stop();
        if (options.port)
            return fail(QStringLiteral("the FTP peer did not come up: ") + QString::fromUtf8(err));
    }
    return fail(QStringLiteral("the FTP peer did not come up on a free port"));
}

void FtpPeer::stop()
{
    stopChildProcess(m_process);
}

QList<QVariantMap> FtpPeer::events() const
{
    QList<QVariantMap> list;
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            list.append(doc.object().toVariantMap());
    }
    return list;
}

QVariantMap FtpPeer::waitForEvent(const std::function<bool(const QVariantMap&)>& match, int boundMs) const
{
    QVariantMap found;
    waitFor([&]() {
        for (const QVariantMap& event : events()) {
            if (match(event)) {
                found = event;
                return true;
            }
        }
        return false;
    }, boundMs);
    return found;
}

QVariantMap FtpPeer::waitForEvent(const QString& name, int boundMs) const
{
    return waitForEvent([&](const QVariantMap& e) { return e.value("event").toString() == name; }, boundMs);
}

QByteArray FtpPeer::output() const
{
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

} // namespace plenvix::test
