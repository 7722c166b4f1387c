// Base of the two video probes (NQSessionMedia, NQSessionMediaDefault). It
// holds what both do the same way, whichever player shows the stream:
//   - the start: the row's `Dest` is turned into a stream address by the
//     video page resolver (an address of no known site is played as it
//     stands), guarded against a resolver that never answers;
//   - the play: 0.01 s after the address is known playback starts and the
//     row's `Timeout` bounds the wait for the player to be ready; the
//     connect delay runs from that start to the ready player;
//   - every 0.5 s the bytes received over the local-network and cellular
//     interfaces give the current rate (bits per second; samples of 50,000
//     or less are not counted), its average and peak; a stream from this
//     machine (an address of it, or a name looked up to one, before the
//     player starts) is counted on loopback too;
//   - at the play time (or when the stream ends first) the end snapshot is
//     taken 1.0 s later and one Report_MedioRate row is stored, once the
//     server's name has been looked up for it (on a thread of its own, so
//     the window's thread never waits for the name server); a failure
//     (player error, time-out, unusable address) sends the error event and
//     stores a row with zero values;
//   - a run that cannot be tried (a row whose `Dest` is empty or no URL, a
//     clip file that is not there, no player module) is refused at its
//     start: only the error event, with the NQCannotRun dictionary and
//     "DesName"; nothing is resolved or played and no row is stored;
//   - the start, ready and tick dictionaries of the events, the screen's
//     spinner, and the cancel (also while the row's lookup runs: then no
//     row is stored, and the lookup's wait ends at once, so the session's
//     teardown does not wait for the name server).
// A probe adds its player: it opens it, starts and stops it, and tells the
// position and the video size; it calls prepared() once the player is
// ready and playbackEnded() when the stream has ended.
// Main thread only.
#pragma once

#include "platform/net/system/TrafficMeter.h"
#include "platform/net/names/HostLookup.h"

#include "engine/NQSessionClass.h"
#include "platform/foundation/ReceiverTimer.h"
#include "probes/common/OffThreadCall.h"

#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

class NQMediaConfig;
class NQReportMediaRate;
class NQVideoUrlParserRequest;

class NQMediaSessionBase : public NQSessionClass {
    Q_OBJECT
public:
    // Samples of this many bits per second or less are not counted.
    static constexpr int kRateFloor = 50000;
    static constexpr int kTickMs = 500;
    static constexpr int kGoDelayMs = 10;
    static constexpr int kFinishDelayMs = 1000;
    // Bound of the resolution steps: their own requests time out sooner, so
    // this only guards against a step that never answers.
    static constexpr int kResolveGuardMs = 90000;

    explicit NQMediaSessionBase(QObject* parent = nullptr);
    ~NQMediaSessionBase() override;

    // The start step, then the resolution of the row's address.
    void runSession(NQConfigRow config) override;
    // Stops everything and sends the cancel event; no report row.
    void cancelSession() override;

    // Starts playback (0.01 s after the address is known).
    void go();
    // Stops the player and both timers, and resets the counters.
    void quicklyStopMovie();
    // One 0.5 s status tick.
    void syncUIStatus();
    // The connect time-out.
    void timeOutAction();
    // The end snapshot, then saveResult().
    void finishMediaPlay(const QVariantMap& info);
    // Looks the server up (off the main thread when its name must be asked),
    // then stores the report row and sends the finish event.
    void saveResult(const QVariantMap& info);

    // The report row of a video session, filled from the session, the
    // played address and the last dictionary (committed by the caller). The
    // first form looks the server's name up on the calling thread.
    static std::shared_ptr<NQReportMediaRate> makeReport(const NQSessionClass& session, const QString& urlDest,
                                                         const QVariantMap& info);
    static std::shared_ptr<NQReportMediaRate> makeReport(const NQSessionClass& session, const QString& urlDest,
                                                         const QVariantMap& info, const QString& serverIp);
    // The server address stored for a host: the host itself when it is an
    // address, else the lookup's first address (blocks the calling thread
    // up to the lookup's time-out, or until cancelFd becomes readable), ""
    // for no host.
    static QString serverAddressOf(const QString& host, int cancelFd = -1);
    // Whether the host is a name that must be asked of the name server.
    static bool needsLookup(const QString& host);
    // "%02ld:%02ld" of minutes and seconds of a time in milliseconds; hours
    // are not shown.
    static QString timeToHumanString(quint64 milliseconds);
    // The current-rate rule of one tick: bits per second from the bytes
    // received in 0.5 s (modulo 2^32), 0 when 50,000 or less.
    static int sampleRate(quint32 countNow, quint32 countBefore);

    QString urlDest() const { return m_urlDest; }
    QString urlDesName() const { return m_urlDesName; }
    int playDuration() const { return m_playDuration; }
    double conndelay() const { return m_conndelay; }
    qint64 mDuration() const { return m_mDuration; }
    qint64 mCurPostion() const { return m_mCurPostion; }
    int currentRate() const { return m_currentRate; }
    qint64 rateCount() const { return m_rateCount; }
    int playDurationCounts() const { return m_playDurationCounts; }
    int maxRate() const { return m_maxRate; }
    int cachedCount() const { return m_cachedCount; }

    // How the address is resolved. Unset (the default), the video page
    // resolver does it; tests may put another step in its place.
    using Answer = std::function<void(const QString&)>;
    using Step = std::function<void(const QString& address, Answer answer)>;
    void setResolveStep(Step step) { m_resolveStep = std::move(step); }

protected:
    // The row of this session as a video row, or null.
    const NQMediaConfig* mediaConfig() const;
    // An object of the screen by name: a Qt property holding it, else a
    // child object so named; null without a screen.
    QObject* screenObject(const char* name) const;
    void setSpinner(bool on);

    // The first answer of the resolver in a run. Here: the resolution is
    // over and playback is planned for the address; a probe with a further
    // step overrides it and calls endResolving() and schedulePlay() itself.
    virtual void resolved(const QString& address);
    // Ends the resolution of this run: its guard and its requests.
    void endResolving();
    // Cancels the requests of the resolution; a probe with further requests
    // cancels them too.
    virtual void stopResolving();
    // Takes the address and the row's name and play time, then plans go()
    // and the connect time-out.
    void schedulePlay(const QString& address);
    // Called by the probe once its player is ready, with the stream's
    // duration (ms): the connect delay is taken, playback starts and the
    // ticks begin.
    void prepared(qint64 durationMs);
    // Called by the probe when the stream has ended before the play time.
    void playbackEnded();
    // Sends the error event and stores a row with zero values.
    void failurePath();

    // Why the run cannot be tried (an NQCannotRun dictionary), or nothing:
    // the row's address, then the player (playerMissing()).
    QVariantMap cannotRunReason(const QString& dest) const;
    // The row's address and clip file alone.
    static QVariantMap targetMissing(const QString& dest);
    // The NQCannotRun dictionary when the probe's player module is missing,
    // else nothing. Asked at the start, before anything is timed: on a
    // thread of its own while the module is not loaded yet.
    QVariantMap playerMissing() const;
    // The check of playerMissing(), loading the module when needed; it may
    // run on any thread and touches no session.
    virtual std::function<QVariantMap()> playerCheck() const = 0;
    // True once the player's module is in the process.
    virtual bool playerModuleLoaded() const = 0;

    // The player of the probe. openPlayer() runs in go() before the address
    // is checked, playStream() once it is known to be usable.
    virtual void openPlayer() {}
    virtual void playStream(const QUrl& url) = 0;
    virtual void startPlayback() = 0;
    // Stops and drops the player (it may be inside one of its own events).
    virtual void stopPlayer() = 0;
    virtual bool hasPlayer() const = 0;
    // The played time (ms) as the probe counts it.
    virtual qint64 playerPosition() const = 0;
    // The "videoSize" text of the tick dictionary.
    virtual QString videoSize() const = 0;
    // While true a tick counts no rate (the whole stream is in the buffer).
    virtual bool streamLoaded() const { return false; }
    // Fields the probe adds to the ready and tick dictionaries.
    virtual void addPreparedFields(QVariantMap&) const {}

    QVariantMap startDictionary() const;
    QVariantMap preparedDictionary() const;
    QVariantMap tickDictionary() const;

    // Counts runs of the resolution steps; an answer of an older run, or one
    // after a cancel or a second answer, is ignored.
    int m_resolveRun = 0;
    bool m_resolving = false;
    bool m_ended = false; // cancelled, failed or finished: nothing more starts
    bool m_prepared = false;
    int m_cachedCount = 0;

private:
    // The error event of a run that cannot be tried; nothing more follows.
    void refuse(const QVariantMap& why);
    // The rest of the start once the player's module was checked.
    void startResolving(int run, const QVariantMap& missing);
    void finishLater(const QVariantMap& info);
    // Counts loopback when the stream comes from this machine, then starts
    // the player and sends the start event.
    void beginStream(const QUrl& url, const QVariantMap& start, bool onThisMachine);
    void storeResult(const QVariantMap& info, const QString& serverIp);

    Step m_resolveStep;
    // The resolver of this run, kept while it works.
    std::unique_ptr<NQVideoUrlParserRequest> m_request;

    QString m_urlDest;
    std::unique_ptr<TrafficMeter::LoopbackScope> m_loopbackScope; // while the stream comes from this machine
    HostLookup m_streamLookup; // where the stream's name leads, before the player starts
    QString m_urlDesName;
    int m_playDuration = 0;
    ReceiverTimer m_mTimeOutTimer;
    ReceiverTimer m_mSyncSeekTimer;
    ReceiverTimer m_resolveGuard;
    ReceiverTimer m_goCall;
    ReceiverTimer m_finishCall;
    OffThreadCall m_saveLookup{"dns-lookup"}; // the server's lookup for the row
    OffThreadCall m_moduleLoad; // the player's module, at the first video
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
};
