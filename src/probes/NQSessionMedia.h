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
//           player, time-out, unusable address); a row with zero values and
//           the finish event follow
//   finish  {"report": std::shared_ptr<NQReportMediaRate>}
//   cancel  no dictionary, at once; no report row, and answers of the
//           resolver or the size probe that come later start nothing
// The screen (controller) is read by name: its "playerView" (a QWidget that
// carries the picture) and its "waitingActivityIndicator" (an
// ActivityIndicatorView), each a Qt property or a child object of that name;
// without a screen or without a view nothing is drawn.
// Main thread only; each session has its own player, whose decoding thread
// is joined when the session stops it or is destroyed.
#pragma once

#include "engine/NQSessionClass.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/video/VideoPlayerDelegate.h"

#include <QDateTime>
#include <QPointer>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

class VideoPlayer;
class NQFileInfo;
class NQReportMediaRate;
class NQVideoUrlParserRequest;
class QWidget;
class ActivityIndicatorView;

class NQSessionMedia : public NQSessionClass, public VideoPlayerDelegate {
    Q_OBJECT
public:
    // Samples of this many bits per second or less are not counted.
    static constexpr int kRateFloor = 50000;
    // The player's buffer is never sized above this (bytes).
    static constexpr qint64 kMaxBufferSize = 52428800;
    static constexpr int kTickMs = 500;
    static constexpr int kGoDelayMs = 10;
    static constexpr int kFinishDelayMs = 1000;
    // Bound of the resolution and size-probe steps together: their own
    // requests time out sooner, so this only guards against a step that
    // never answers.
    static constexpr int kResolveGuardMs = 90000;

    explicit NQSessionMedia(QObject* parent = nullptr);
    ~NQSessionMedia() override;

    // The start step, then the resolution of the row's address.
    void runSession(NQConfigRow config) override;
    // Stops everything and sends the cancel event; no report row.
    void cancelSession() override;

    // Starts playback (0.01 s after the size probe answered).
    void go();
    // Hands the address and the User-Agent header to the player and asks it
    // to prepare; title and position are not used.
    void quicklyPlayMovie(const QUrl& url, const QString& title = {}, qint64 seekToPos = 0);
    // Stops the player (its thread is joined) and both timers, and resets
    // the counters.
    void quicklyStopMovie();
    // One 0.5 s status tick.
    void syncUIStatus();
    // The connect time-out.
    void timeOutAction();
    // The end snapshot, then saveResult().
    void finishMediaPlay(const QVariantMap& info);
    // Stores the report row and sends the finish event.
    void saveResult(const QVariantMap& info);

    // The report row of a video session, filled from the session, the
    // played address and the last dictionary (committed by the caller).
    static std::shared_ptr<NQReportMediaRate> makeReport(const NQSessionClass& session, const QString& urlDest,
                                                         const QVariantMap& info);
    // "%02ld:%02ld" of minutes and seconds of a time in milliseconds; hours
    // are not shown.
    static QString timeToHumanString(quint64 milliseconds);
    // The User-Agent header line given to the player (with CR LF).
    static QString userAgentHeader(const QString& comment);
    // The player's buffer size for a "Content-Length" text: its leading
    // integer, at most kMaxBufferSize, 0 when there is none.
    static qint64 bufferSizeFor(const QString& contentLength);
    // The host part of an address for the server-address lookup: cut after
    // "://" when present, then before the first "/".
    static QString lookupHostOf(const QString& address);
    // The current-rate rule of one tick: bits per second from the bytes
    // received in 0.5 s (modulo 2^32), 0 when 50,000 or less.
    static int sampleRate(quint32 countNow, quint32 countBefore);

    QString urlDest() const { return m_urlDest; }
    QString urlDesName() const { return m_urlDesName; }
    QString urlDesLength() const { return m_urlDesLength; }
    QString UAcomment() const { return m_UAcomment; }
    int playDuration() const { return m_playDuration; }
    double conndelay() const { return m_conndelay; }
    qint64 mDuration() const { return m_mDuration; }
    qint64 mCurPostion() const { return m_mCurPostion; }
    int currentRate() const { return m_currentRate; }
    qint64 rateCount() const { return m_rateCount; }
    int playDurationCounts() const { return m_playDurationCounts; }
    int maxRate() const { return m_maxRate; }
    int cachedCount() const { return m_cachedCount; }
    bool cacheFinished() const { return m_cacheFinished; }
    // The player of this session while it plays, else null.
    VideoPlayer* player() const { return m_mMPayer.get(); }

    // How the address is resolved and its size asked. Unset (the default),
    // the video page resolver and the size probe do it; tests may put
    // other steps in their place.
    using Answer = std::function<void(const QString&)>;
    using Step = std::function<void(const QString& address, Answer answer)>;
    void setResolveStep(Step step) { m_resolveStep = std::move(step); }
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

private:
    void startResolving(const QString& dest, Answer answer);
    void startSizeProbe(const QString& address, Answer answer);
    void stopResolving();
    void resolved(const QString& address);
    void sized(const QString& address, const QString& contentLength);
    void failurePath();
    QVariantMap startDictionary() const;
    QVariantMap preparedDictionary() const;
    QVariantMap tickDictionary() const;
    void startSpinner();
    void stopSpinner();
    QWidget* playerView() const;
    ActivityIndicatorView* waitingActivityIndicator() const;

    Step m_resolveStep;
    Step m_sizeStep;
    // The resolver of this run, kept while it works, and the running size
    // probe (which deletes itself after its answer).
    std::unique_ptr<NQVideoUrlParserRequest> m_request;
    QPointer<NQFileInfo> m_sizeProbe;
    // Counts runs of the resolution steps; an answer of an older run, or one
    // after a cancel or a second answer, is ignored.
    int m_resolveRun = 0;
    bool m_resolving = false;
    bool m_ended = false; // cancelled, failed or finished: nothing more starts

    QString m_urlDest;
    QString m_urlDesName;
    QString m_urlDesLength;
    QString m_UAcomment;
    int m_playDuration = 0;
    std::unique_ptr<VideoPlayer> m_mMPayer;
    ReceiverTimer m_mTimeOutTimer;
    ReceiverTimer m_mSyncSeekTimer;
    ReceiverTimer m_resolveGuard;
    ReceiverTimer m_goCall;
    ReceiverTimer m_finishCall;
    QElapsedTimer m_sessionInit;
    double m_conndelay = 0;
    qint64 m_mDuration = 0;
    qint64 m_mCurPostion = 0;
    quint32 m_dataCounts = 0;
    quint32 m_startDataCounts = 0;
    int m_currentRate = 0;
    qint64 m_rateCount = 0;
    int m_playDurationCounts = 0;
    int m_maxRate = 0;
    int m_cachedCount = 0;
    bool m_cacheFinished = false;
    bool m_prepared = false;
    QString m_videoSize;
};
