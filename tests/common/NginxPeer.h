// nginx (Debian's) as a real web server peer inside a test's own network
// namespace: its configuration, a self-signed certificate made with openssl
// and the files it serves all live in a folder of the test's home; it runs
// as one foreground process of the test (started with `ip netns exec`, so
// its /etc/hosts is the namespace's), ended by its id with the namespace.
//
// Two sites share one TLS address (127.0.0.1:tlsPort, HTTP/2 offered first
// and HTTP/1.1): the default site answers every request 421, and the site
// named kSiteName serves the files folder. The plain HTTP address
// (127.0.0.1:plainPort) serves the same files to any name, and answers
// "/busy" with 503 and "/moved" with a redirect to "/missing.bin" (which is
// never there). Every request adds one line to the access log:
//
//   <protocol> host=<host> sni=<TLS server name> status=<status> uri=<uri>
//
//   NginxPeer web;
//   ASSERT_TRUE(web.start(ns, &why)) << why;
//   web.addFile("big.bin", 2000000);
//   ... https://speed.example.test:<web.tlsPort()>/big.bin ...
//
// Header-only.
#pragma once

#include "NetNamespace.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

namespace plenvix::test {

class NginxPeer {
public:
    static constexpr const char* kSiteName = "speed.example.test";

    // The nginx program, or the empty text when it is not installed.
    static QString program()
    {
        QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                            QStringLiteral("/sbin")});
        return found;
    }

    quint16 tlsPort() const { return m_tlsPort; }
    quint16 plainPort() const { return m_plainPort; }
    QString folder() const { return m_dir; }
    QString certificatePath() const { return m_dir + QStringLiteral("/cert.pem"); }
    QSslCertificate certificate() const
    {
        QFile file(certificatePath());
        return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
    }

    // Writes a file of `size` bytes to the served folder (any time).
    bool addFile(const QString& name, qint64 size)
    {
        QFile file(m_dir + QStringLiteral("/www/") + name);
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    }
    bool addFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir + QStringLiteral("/www/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The access log's lines so far.
    QStringList accessLog() const
    {
        QFile file(m_dir + QStringLiteral("/access.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Makes the certificate (for kSiteName and 127.0.0.1), writes the
    // configuration and starts nginx inside ns; true once it listens.
    bool start(NetNamespace& ns, QString* why, quint16 tlsPort = 8443, quint16 plainPort = 8080)
    {
        const QString nginx = program();
        if (nginx.isEmpty()) {
            *why = QStringLiteral("nginx is not installed (scripts/install-deps.sh installs it)");
            return false;
        }
        m_tlsPort = tlsPort;
        m_plainPort = plainPort;
        m_dir = homeDir() + QStringLiteral("/nginx-") + ns.name();
        if (!QDir().mkpath(m_dir + QStringLiteral("/www")) || !QDir().mkpath(m_dir + QStringLiteral("/temp"))) {
            *why = QStringLiteral("cannot make %1").arg(m_dir);
            return false;
        }
        QByteArray output;
        const QString site = QString::fromLatin1(kSiteName);
        if (runCommand(QStringLiteral("openssl"),
                       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "2", "-subj", "/CN=" + site, "-addext",
                        "subjectAltName=DNS:" + site + ",IP:127.0.0.1", "-keyout", m_dir + "/key.pem", "-out",
                        certificatePath()},
                       30000, &output)
            != 0) {
            *why = QStringLiteral("openssl made no certificate: %1").arg(QString::fromLocal8Bit(output));
            return false;
        }
        QFile conf(m_dir + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly) || conf.write(configuration().toUtf8()) < 0) {
            *why = QStringLiteral("cannot write %1").arg(conf.fileName());
            return false;
        }
        conf.close();

        const QString pidFile = m_dir + QStringLiteral("/nginx.pid");
        QFile::remove(pidFile);
        QProcess* process = ns.start({nginx, QStringLiteral("-p"), m_dir, QStringLiteral("-e"),
                                      m_dir + QStringLiteral("/error.log"), QStringLiteral("-c"), conf.fileName()},
                                     why);
        if (!process)
            return false;
        // nginx writes its pid file once its sockets listen.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(pidFile)) {
            if (process->state() != QProcess::Running || waited.elapsed() > 10000) {
                QFile log(m_dir + QStringLiteral("/error.log"));
                log.open(QIODevice::ReadOnly);
                *why = QStringLiteral("nginx did not start: %1").arg(QString::fromLocal8Bit(log.readAll()));
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

private:
    QString configuration() const
    {
        const QString d = m_dir;
        return QStringLiteral(
                   "daemon off;\n"
                   "master_process off;\n"
                   "worker_processes 1;\n"
                   "pid %1/nginx.pid;\n"
                   "error_log %1/error.log warn;\n"
                   "events { worker_connections 64; }\n"
                   "http {\n"
                   "  log_format plain '$server_protocol host=$host sni=$ssl_server_name status=$status "
                   "uri=$request_uri';\n"
                   "  access_log %1/access.log plain;\n"
                   "  client_body_temp_path %1/temp/body;\n"
                   "  proxy_temp_path %1/temp/proxy;\n"
                   "  fastcgi_temp_path %1/temp/fastcgi;\n"
                   "  uwsgi_temp_path %1/temp/uwsgi;\n"
                   "  scgi_temp_path %1/temp/scgi;\n"
                   "  default_type application/octet-stream;\n"
                   "  ssl_certificate %1/cert.pem;\n"
                   "  ssl_certificate_key %1/key.pem;\n"
                   "  server {\n"
                   "    listen 127.0.0.1:%2 ssl http2 default_server;\n"
                   "    server_name _;\n"
                   "    return 421;\n"
                   "  }\n"
                   "  server {\n"
                   "    listen 127.0.0.1:%2 ssl http2;\n"
                   "    server_name %4;\n"
                   "    root %1/www;\n"
                   "  }\n"
                   "  server {\n"
                   "    listen 127.0.0.1:%3 default_server;\n"
                   "    server_name _;\n"
                   "    root %1/www;\n"
                   "    location = /busy { return 503; }\n"
                   "    location = /moved { return 302 /missing.bin; }\n"
                   "  }\n"
                   "}\n")
            .arg(d)
            .arg(m_tlsPort)
            .arg(m_plainPort)
            .arg(QString::fromLatin1(kSiteName));
    }

    QString m_dir;
    quint16 m_tlsPort = 0;
    quint16 m_plainPort = 0;
};

} // namespace plenvix::test
