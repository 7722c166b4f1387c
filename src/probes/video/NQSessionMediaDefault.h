// A second video probe that plays the stream with the system's own player
// (Qt Multimedia's QMediaPlayer, in the media module: see Media) instead of
// our FFmpeg player, and measures and reports like NQSessionMedia (same
// events, dictionaries without
// "CacheFinished", and the same Report_MedioRate row). Nothing in the
// application creates it.
//
// Differences from NQSessionMedia: no size probe; the duration and the
// played time are whole seconds; a stall is the player's media status
// "stalled", after which playback resumes when it is "buffered" again;
// "videoSize" is "%f" of the bit rates the stream names (bits per second
// / 8) times its duration in seconds. The picture goes to the screen's
// "playerView" when that is a video view of the media module
// (Media::createVideoView); otherwise nothing is drawn. Without the media
// module the session cannot run (NQMediaSessionBase): an error event that
// names the module, and no row.
// The row's `Timeout` bounds the wait for the stream to load.
// What it shares with NQSessionMedia lives in NQMediaSessionBase; this class
// adds the player.
// Main thread only; the player is stopped and dropped when the session
// stops it, fails, is cancelled or is destroyed.
#pragma once

#include "platform/media/MediaPlugin.h"
#include "probes/video/NQMediaSessionBase.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class NQSessionMediaDefault : public NQMediaSessionBase {
    Q_OBJECT
public:
    explicit NQSessionMediaDefault(QObject* parent = nullptr);
    ~NQSessionMediaDefault() override;

    // The item played to its end.
    void moviePlayDidEnd();

    MediaPlayback* player() const { return m_player.get(); }

protected:
    std::function<QVariantMap()> playerCheck() const override;
    bool playerModuleLoaded() const override;
    void playStream(const QUrl& url) override;
    void startPlayback() override;
    void stopPlayer() override;
    bool hasPlayer() const override { return m_player != nullptr; }
    // Whole seconds, as the player's time is counted here.
    qint64 playerPosition() const override;
    QString videoSize() const override;

private:
    void statusChanged(MediaPlayback::Status status);

    std::unique_ptr<MediaPlayback> m_player;
};
