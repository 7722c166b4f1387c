// The probe of the video test (task type 10). One session plays the stream of
// one target row for the row's `Duration` seconds through our FFmpeg video
// player into the screen's player view, and measures it:
//   - the row's `Dest` is turned into a stream address (video page resolver;
//     an address of no known site is played as it stands), then the
//     stream's size is asked (its "Content-Length" sizes the player's buffer);
//   - the connect delay runs from the start of playback to the prepared
//     event; the row's `Timeout` bounds that wait;
//   - every 0.5 s the bytes received over the local-network and cellular
//     interfaces give the current rate (bits per second; samples of 50,000
//     or less are not counted), its average and peak; stalls of the player
//     (a buffering update below 1) are counted;
//   - at the play time (or when the stream ends first) the end snapshot is
//     taken 1.0 s later and one Report_MedioRate row is stored.
// Events to the receiver:
//   start   DesName, rate, avgRate, connDelay "...", prossValue, startLabel,
//           endLabel, cachedCount
//   info    the prepared dictionary, then one per 0.5 s tick (and one at the
//           stream's end) with maxRate, totalData, videoSize, CacheFinished
//   error   {"DesName"} when the stream cannot be played (error of the
//           player, time-out, a resolved address that is unusable); a row
//           with zero values and the finish event follow. A run that
//           cannot be tried (no usable `Dest`, a missing clip file, no video
//           module) sends only the error, with the NQCannotRun dictionary
//           and "DesName": no row, no finish
//   finish  {"report": std::shared_ptr<NQReportMediaRate>}
//   cancel  no dictionary, at once; no report row, and answers of the
//           resolver or the size probe that come later start nothing
// The screen (controller) is read by name: its "playerView" (a QWidget that
// carries the picture) and its "waitingActivityIndicator" (an
// ActivityIndicatorView), each a Qt property or a child object of that name;
// without a screen or without a view nothing is drawn.
// What it shares with NQSessionMediaDefault (resolution, ticks, events, the
// row) lives in NQMediaSessionBase; this class adds the size probe and the
// FFmpeg player.
// Main thread only; each session has its own player, whose decoding thread
// is joined when the session stops it or is destroyed.
#pragma once

#include "platform/video/VideoPlayerDelegate.h"
#include "probes/video/NQMediaSessionBase.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class VideoPlayer;
class NQFileInfo;
class QWidget;

class NQSessionMedia : public NQMediaSessionBase, public VideoPlayerDelegate {
    Q_OBJECT
public:
    // The player's buffer is never sized above this (bytes).
    static constexpr qint64 kMaxBufferSize = 52428800;

    explicit NQSessionMedia(QObject* parent = nullptr);
    ~NQSessionMedia() override;

    // Hands the address and the User-Agent header to the player and asks it
    // to prepare; title and position are not used.
    void quicklyPlayMovie(const QUrl& url, const QString& title = {}, qint64 seekToPos = 0);

    // The User-Agent header line given to the player (with CR LF).
    static QString userAgentHeader(const QString& comment);
    // The player's buffer size for a "Content-Length" text: its leading
    // integer, at most kMaxBufferSize, 0 when there is none.
    static qint64 bufferSizeFor(const QString& contentLength);

    QString urlDesLength() const { return m_urlDesLength; }
    QString UAcomment() const { return m_UAcomment; }
    bool cacheFinished() const { return m_cacheFinished; }
    // The player of this session while it plays, else null.
    VideoPlayer* player() const { return m_mMPayer.get(); }

    // How the stream's size is asked. Unset (the default), the size probe
    // does it; tests may put another step in its place.
    void setSizeStep(Step step) { m_sizeStep = std::move(step); }

    // VideoPlayerDelegate
    void mediaPlayerManagerPreference(VideoPlayer* player) override;
    void mediaPlayerPlayerPreference(VideoPlayer* player) override;
    void mediaPlayerDidPrepared(VideoPlayer* player) override;
    void mediaPlayerBufferingStart(VideoPlayer* player) override;
    void mediaPlayerBufferingUpdate(VideoPlayer* player, int progress) override;
    void mediaPlayerBufferingEnd(VideoPlayer* player) override;
    void mediaPlayerDownloadRate(VideoPlayer* player, int kilobytesPerSecond) override;
    void mediaPlayerVideoTrackLagging(VideoPlayer* player) override;
    void mediaPlayerPlaybackComplete(VideoPlayer* player) override;
    void mediaPlayerError(VideoPlayer* player, int errorCode, const QString& message) override;

protected:
    // After the resolver: the size probe, then the play.
    void resolved(const QString& address) override;
    void stopResolving() override;
    std::function<QVariantMap()> playerCheck() const override;
    bool playerModuleLoaded() const override;
    void openPlayer() override;
    void playStream(const QUrl& url) override;
    void startPlayback() override;
    void stopPlayer() override;
    bool hasPlayer() const override { return m_mMPayer != nullptr; }
    qint64 playerPosition() const override;
    // The stream's "length" as the player's metadata gives it.
    QString videoSize() const override;
    bool streamLoaded() const override { return m_cacheFinished; }
    // "CacheFinished": 1 once the whole stream is in the buffer.
    void addPreparedFields(QVariantMap& info) const override;

private:
    void startSizeProbe(const QString& address, Answer answer);
    QWidget* playerView() const;

    Step m_sizeStep;
    // The running size probe (it deletes itself after its answer).
    QPointer<NQFileInfo> m_sizeProbe;

    QString m_urlDesLength;
    QString m_UAcomment;
    std::unique_ptr<VideoPlayer> m_mMPayer;
    bool m_cacheFinished = false;
};
