// The HTTPS peer of the rate tests (scripts/peers/tls_upload_peer.py) as a
// child process, with a certificate made here for the names it serves, and
// this process's trust in that certificate while a test runs.
#pragma once

#include "TestSupport.h"
#include "WaitFor.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStringList>

namespace tlspeer {

// A self-signed certificate for names (the first is its subject) in dir:
// dir/cert.pem and dir/key.pem. Empty on success, else why not.
inline QString makeCertificate(const QString& dir, const QStringList& names, QString* cert, QString* key)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is not installed: no certificate for the TLS peer");
    QDir().mkpath(dir);
    *cert = dir + QStringLiteral("/cert.pem");
    *key = dir + QStringLiteral("/key.pem");
    QStringList alt;
    for (const QString& name : names)
        alt << QStringLiteral("DNS:") + name;
    QByteArray output;
    const int status = plenvix::test::runCommand(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert, QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=") + names.value(0), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=") + alt.join(QLatin1Char(','))},
        30000, &output);
    return status == 0 ? QString() : QString::fromLocal8Bit(output);
}

// This process trusts cert while it lives.
class Trust {
public:
    explicit Trust(const QString& cert)
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~Trust() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

private:
    QSslConfiguration m_saved;
};

// The TLS peer as a child process (started from the calling thread, so in
// its network namespace), and what it saw.
class TlsUploadPeer {
public:
    ~TlsUploadPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel(); // ends it
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    // extra: more of the script's options (--listen, --port,
    // --handshake-delay-ms).
    bool start(const QString& cert, const QString& key, int status, const QStringList& extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{plenvix::test::sourcePath(QStringLiteral("scripts/peers/tls_upload_peer.py")),
                                    QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                                    QStringLiteral("--status"), QString::number(status)}
                            + extra);
        if (!m_process.waitForStarted(10000))
            return false;
        if (!plenvix::test::waitFor([&] { return m_process.canReadLine(); }, 15000))
            return false;
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    int port() const { return m_port; }
    // The requests it answered (or the errors it met), in order.
    QList<QJsonObject> records()
    {
        while (m_process.canReadLine())
            m_records << QJsonDocument::fromJson(m_process.readLine()).object();
        return m_records;
    }

private:
    QProcess m_process;
    int m_port = 0;
    QList<QJsonObject> m_records;
};

} // namespace tlspeer
