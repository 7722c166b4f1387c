// One stream in Qt Multimedia's QMediaPlayer, its pictures in the given
// video widget or in a sink that shows nothing.
#pragma once

#include "platform/media/MediaPlugin.h"

#include <QMetaObject>

class QMediaPlayer;

class QtMediaPlayback : public MediaPlayback {
public:
    QtMediaPlayback(QObject* view, Events events);
    // Stops the player and lets it go after the current event (this may
    // run inside one of its own signals).
    ~QtMediaPlayback() override;

    void setSource(const QUrl& url) override;
    void play() override;
    void stop() override;
    qint64 durationMs() const override;
    qint64 positionMs() const override;
    double namedBitRate() const override;

private:
    Events m_events;
    QMediaPlayer* m_player = nullptr;
    QMetaObject::Connection m_connections[2];
};
