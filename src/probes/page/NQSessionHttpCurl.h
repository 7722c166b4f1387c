// The probe of one HTTP page target (task type 4, NQHttpConfig row). 0.1 s
// after its start it announces the target, fetches the page with
// NQCurlClass (on a thread of its own: the main thread goes on drawing and
// taking taps), reports the timing breakdown when the fetch is over, and
// 1.0 s later takes its end snapshot, stores one Report_Http row and sends
// the finish event:
//   start, then info   {"url": DesName, "urlDest": Dest, "STATE": "3"}
//   info               the fetch's result (NQCurlClass.h) plus "url"
//   finish             the same plus "Report": std::shared_ptr<NQReportHttp>
//   cancel             no dictionary, at once
// A failed fetch is a result too ({"STATE": "0", "url"}), stored with all
// values "0". A fetch that cannot be tried (no usable address, no libcurl
// module, no page file: see NQCannotRun) measures nothing: the session
// sends only its error event with what is missing (and "url"), and stores
// no row. The row's comment goes into the User-Agent, without any
// "(null)" in it. A cancel (or destroying the session) ends a running
// transfer within milliseconds and joins its thread; the steps still due
// do nothing: no fetch, no event, no row. The first page of a process
// loads libcurl's module on a worker thread before the start event. A row
// without `Dest` or `DesName` uses the empty text (an empty address cannot
// be fetched: refused as above). Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/page/NQCurlClass.h"
#include "probes/common/OffThreadCall.h"

#include <QVariantMap>
#include <memory>

class NQReportHttp;

class NQSessionHttpCurl : public NQSessionClass, public NQCurlClassDelegate {
    Q_OBJECT
public:
    static constexpr int FetchDelayMs = 100;
    static constexpr int EndDelayMs = 1000;

    explicit NQSessionHttpCurl(QObject* parent = nullptr);
    ~NQSessionHttpCurl() override;

    void runSession(NQConfigRow config) override;
    // Cleans up the fetch object's handle and sends the cancel event.
    void cancelSession() override;

    // The fetch step.
    void go(const NQConfigRow& config);
    // The fetch's result.
    void NQCurlClassFinishDic(NQCurlClass* curl, const QVariantMap& dic) override;
    // The end step: end snapshot, then saveResult().
    void End(const QVariantMap& dic);
    // Stores the row and sends the finish event.
    void saveResult(const QVariantMap& dic);
    // Stores a failed row without a fetch result and finishes with
    // {"Report": row} only.
    void timeOutAction();

    int timeout() const { return m_timeout; }
    const QString& urlDest() const { return m_urlDest; }
    const QString& urlDesName() const { return m_urlDesName; }
    NQCurlClass* curl() const { return m_curl.get(); }
    void setCurl(std::unique_ptr<NQCurlClass> curl) { m_curl = std::move(curl); }

    // The comment of a row's UAcomment text: every "(null)" removed.
    static QString commentOf(const QString& rowComment);

private:
    // The rest of the fetch step, once libcurl's module is there.
    void fetchStep(const NQConfigRow& config, bool moduleLoaded, const QString& moduleError);
    std::shared_ptr<NQReportHttp> newReport() const;
    // The fetch cannot be tried: the error event, nothing stored.
    void refuse(const QVariantMap& why);

    int m_timeout = 0;
    QString m_urlDest;
    QString m_urlDesName;
    int m_itemId = 0;
    std::unique_ptr<NQCurlClass> m_curl;
    bool m_cancelled = false;
    OffThreadCall m_moduleLoad;
};
