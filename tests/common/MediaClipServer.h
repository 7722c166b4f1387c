// Media clips for tests: made at test time with the ffmpeg command
// (lavfi test picture and tone), and a small HTTP/1.1 server on 127.0.0.1
// that serves one clip plainly, throttled (to make a player wait), as a
// 404, or never answers. It runs on the main thread's event loop, so tests
// keep the loop turning while a player reads from it. Header-only.
#pragma once

#include "LoopbackHeadServer.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace plenvix::test {

// Makes an MP4 clip (index first, so it plays while it arrives) of the given
// length (seconds) with a test picture and a tone, at about the given video
// bit rate (kbit/s).
// Returns its bytes, or empty when ffmpeg is missing or fails.
inline QByteArray makeClip(const QString& name, int seconds, int videoKbps = 200, const QString& size = "160x120")
{
    const QString path = homeDir() + "/" + name + ".mp4";
    if (!QFile::exists(path)) {
        const QStringList args{
            "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", QString("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds),
            "-f", "lavfi", "-i", QString("sine=frequency=440:duration=%1").arg(seconds),
            "-c:v", "mpeg4", "-b:v", QString("%1k").arg(videoKbps), "-g", "25",
            "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-f", "mp4", path};
        if (runCommand("ffmpeg", args, 60000) != 0)
            return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class MediaClipServer {
public:
    enum class Mode { Plain, Throttled, NotFound, Silent };

    MediaClipServer()
        : m_server([this](QTcpSocket* socket, const QByteArray& head) { take(socket, head); })
    {
    }

    void setClip(const QByteArray& clip) { m_clip = clip; }
    void setMode(Mode mode) { m_mode = mode; }
    // Bytes per second of the throttled mode.
    void setRate(int bytesPerSecond) { m_rate = bytesPerSecond; }
    quint16 port() const { return m_server.port(); }
    QString url(const QString& path = "/clip.mp4") const { return m_server.url(path); }
    int requestCount() const { return m_requests; }
    const QByteArray& lastHead() const { return m_lastHead; }

private:
    void take(QTcpSocket* socket, const QByteArray& head)
    {
        ++m_requests;
        m_lastHead = head;
        answer(socket, head.startsWith("HEAD "));
    }

    void answer(QTcpSocket* socket, bool head)
    {
        switch (m_mode) {
        case Mode::Silent:
            return;
        case Mode::NotFound:
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                          "Connection: close\r\n\r\nnot found");
            socket->disconnectFromHost();
            return;
        case Mode::Plain:
        case Mode::Throttled:
            break;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: "
                      + QByteArray::number(m_clip.size()) + "\r\nConnection: close\r\n\r\n");
        if (head) {
            socket->disconnectFromHost();
            return;
        }
        if (m_mode == Mode::Plain) {
            socket->write(m_clip);
            socket->disconnectFromHost();
            return;
        }
        // Throttled: a slice every 50 ms.
        const int slice = std::max(1, m_rate / 20);
        auto offset = std::make_shared<qsizetype>(0);
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, offset, slice] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            socket->write(m_clip.mid(*offset, slice));
            *offset += slice;
            if (*offset >= m_clip.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(50);
    }

    QByteArray m_clip;
    Mode m_mode = Mode::Plain;
    int m_rate = 20000;
    int m_requests = 0;
    QByteArray m_lastHead;
    LoopbackHeadServer m_server; // last: stops taking requests before the rest goes
};

} // namespace plenvix::test
