// Shared by the HTTP rate tests against the stand-in: a stand-in started in
// process on a free loopback port for each test, with a fresh database, and
// a recorder of what a rate measurement reports, in order.
#pragma once

#include "WaitFor.h"
#include "FreshDatabase.h"
#include "TestSupport.h"

#include "probes/rate/NQRateMeasurement.h"

#include "InProcessStandIn.h"
#include "StandInServer.h"

#include <QStringList>
#include <QUrl>
#include <chrono>
#include <thread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace ratetest {

class StandInRateTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        ASSERT_NO_FATAL_FAILURE(plenvix::test::startStandInServer(server, plenvix::test::nextStandInDataDir()));
    }
    void TearDown() override
    {
        server->stop();
        FreshDatabase::TearDown();
    }

    QUrl url(const QString& path) const { return QUrl(QString::fromStdString(server->baseUrl()) + path); }
    // A loopback address where nothing listens.
    static QUrl refusedUrl(const QString& path)
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(plenvix::test::freeLoopbackPort()).arg(path));
    }

    std::unique_ptr<plenvix::server::StandInServer> server;
};

// Everything a measurement reports, in order.
struct MeasurementRecorder : NQRateMeasurementDelegate {
    QList<QVariantMap> infos;
    // When each info came, in seconds after begin() (or the recorder's making).
    QList<double> seconds;
    QStringList order; // "info:<first key>", "end", "fail"
    std::optional<NQRateMeter::End> end;
    std::optional<QString> failure;
    std::function<void(NQRateMeasurement*, const QVariantMap&)> onInfo;

    // Call right before the measurement starts: its clock starts there too.
    void begin() { m_begin = std::chrono::steady_clock::now(); }

    void rateMeasurementInfo(NQRateMeasurement* m, const QVariantMap& info) override
    {
        infos << info;
        seconds << std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
        order << QStringLiteral("info:") + info.firstKey();
        if (onInfo)
            onInfo(m, info);
    }
    void rateMeasurementDidEnd(NQRateMeasurement*, const NQRateMeter::End& e) override
    {
        end = e;
        order << QStringLiteral("end");
    }
    void rateMeasurementDidFail(NQRateMeasurement*, const QString& description) override
    {
        failure = description;
        order << QStringLiteral("fail");
    }
    bool ended() const { return end.has_value() || failure.has_value(); }

    // Holds the owner's thread for a second at the first report of the
    // whole body (progress 1), as a busy window thread would be held;
    // *stallEnded is then when the hold ended, on this recorder's clock.
    void holdOwnerAtTheWholeBody(double* stallEnded)
    {
        *stallEnded = -1;
        onInfo = [this, stallEnded](NQRateMeasurement*, const QVariantMap& info) {
            if (*stallEnded >= 0 || info.value(QStringLiteral("progress")).toFloat() < 1.0f)
                return;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            *stallEnded = seconds.last() + 1.0;
        };
    }

    // The info dictionaries that carry a key (the tick ones carry "speed").
    QList<QVariantMap> withKey(const QString& key) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap& i : infos)
            if (i.contains(key))
                out << i;
        return out;
    }
    // The seconds each tick sampled: from the previous tick (or the start).
    QList<double> tickWindows() const
    {
        QList<double> out;
        double previous = 0;
        for (int i = 0; i < infos.size(); ++i) {
            if (!infos[i].contains(QStringLiteral("speed")))
                continue;
            out << seconds[i] - previous;
            previous = seconds[i];
        }
        return out;
    }

private:
    std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
};

// A stand-in test that runs measurements to their end.
class MeasurementRunTest : public StandInRateTest {
protected:
    // Runs a measurement to its end (bounded; the bound is no measurement).
    void run(NQRateMeasurement& m, MeasurementRecorder& r, int boundMs = 60000)
    {
        r.begin();
        m.start();
        ASSERT_TRUE(plenvix::test::waitFor([&] { return r.ended(); }, boundMs));
        // Nothing comes after the end.
        const int reports = r.order.size();
        plenvix::test::spin(300);
        EXPECT_EQ(r.order.size(), reports) << r.order.join(QLatin1Char(' ')).toStdString();
    }
};

} // namespace ratetest
