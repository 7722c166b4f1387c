// A second video probe that plays the stream with the system's own player
// (Qt Multimedia's QMediaPlayer) instead of our FFmpeg player, and measures
// and reports like NQSessionMedia (same events, dictionaries without
// "CacheFinished", and the same Report_MedioRate row). Nothing in the
// application creates it.
//
// Differences from NQSessionMedia: no size probe; the duration and the
// played time are whole seconds; a stall is the player's media status
// "stalled", after which playback resumes when it is "buffered" again;
// "videoSize" is "%f" of the bit rates the stream names (bits per second
// / 8) times its duration in seconds. The picture goes to the screen's
// "playerView" when that is a QVideoWidget; otherwise nothing is drawn.
// The row's `Timeout` bounds the wait for the stream to load.
// Main thread only; the player is stopped and dropped when the session
// stops it, fails, is cancelled or is destroyed.
#pragma once

#include "engine/NQSessionClass.h"
#include "platform/foundation/ReceiverTimer.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QString>
#include <QVariantMap>
#include <memory>

class NQVideoUrlParserRequest;

class NQSessionMediaDefault : public NQSessionClass {
    Q_OBJECT
public:
    static constexpr int kResolveGuardMs = 90000;

    explicit NQSessionMediaDefault(QObject* parent = nullptr);
    ~NQSessionMediaDefault() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;

    void go();
    void quicklyStopMovie();
    void syncUIStatus();
    void timeOutAction();
    void finishMediaPlay(const QVariantMap& info);
    void saveResult(const QVariantMap& info);
    // The item played to its end.
    void moviePlayDidEnd();

    QString urlDest() const { return m_urlDest; }
    int playDuration() const { return m_playDuration; }
    int cachedCount() const { return m_cachedCount; }
    QMediaPlayer* player() const { return m_player.get(); }

private:
    void resolved(const QString& address);
    void statusChanged(QMediaPlayer::MediaStatus status);
    void ready();
    void failurePath();
    QVariantMap startDictionary() const;
    QVariantMap preparedDictionary() const;
    QVariantMap tickDictionary() const;
    QString videoSize() const;
    void setSpinner(bool on);
    void stopResolving();

    std::unique_ptr<NQVideoUrlParserRequest> m_request;
    int m_run = 0;
    bool m_resolving = false;
    bool m_ended = false;
    bool m_ready = false;

    QString m_urlDest;
    QString m_urlDesName;
    int m_playDuration = 0;
    std::unique_ptr<QMediaPlayer> m_player;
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
};
