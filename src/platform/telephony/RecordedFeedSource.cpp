#include "platform/telephony/RecordedFeedSource.h"

#include "platform/telephony/CellJson.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cmath>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordedFeed, "plenvix.telephony")

RecordedFeedSource::RecordedFeedSource(const QString& path, QObject* parent)
    : CellFeedSource(parent), m_path(path), m_timer(new QTimer(this))
{
    qRegisterMetaType<CellReading>();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &RecordedFeedSource::playDue);
}

RecordedFeedSource::~RecordedFeedSource() = default;

std::optional<RecordedFeedSource::Entry> RecordedFeedSource::parseLine(const QByteArray& line)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Entry e;
    const QJsonValue t = o.value(QLatin1String("t"));
    if (t.isDouble()) {
        const double seconds = t.toDouble();
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e7)
            return std::nullopt;
        e.atMs = static_cast<qint64>(std::llround(seconds * 1000.0));
    } else if (!t.isUndefined() && !t.isNull()) {
        return std::nullopt;
    }
    const QJsonValue cells = o.value(QLatin1String("cells"));
    if (cells.isArray()) {
        e.reading.hasCells = true;
        for (const QJsonValue& c : cells.toArray()) {
            if (!c.isObject())
                return std::nullopt;
            e.reading.cells.append(CellJson::toVariant(c));
        }
    } else if (!cells.isUndefined() && !cells.isNull()) {
        return std::nullopt;
    }
    const QJsonValue signal = o.value(QLatin1String("signal"));
    if (signal.isDouble() && std::isfinite(signal.toDouble()) && std::fabs(signal.toDouble()) < 1e6)
        e.reading.rawSignal = static_cast<int>(std::lround(signal.toDouble()));
    const QJsonValue carrier = o.value(QLatin1String("carrier"));
    if (carrier.isObject()) {
        const QJsonObject c = carrier.toObject();
        CarrierInfo info;
        auto text = [&](const char* key) {
            const QJsonValue v = c.value(QLatin1String(key));
            return v.isString() ? v.toString() : QString();
        };
        info.carrierName = text("name");
        info.mobileCountryCode = text("mcc");
        info.mobileNetworkCode = text("mnc");
        e.reading.carrier = info;
    }
    const QJsonValue rat = o.value(QLatin1String("rat"));
    if (rat.isString() && !rat.toString().isEmpty())
        e.reading.radioAccessTechnology = rat.toString();
    return e;
}

bool RecordedFeedSource::load()
{
    m_loaded = true;
    m_entries.clear();
    m_skipped = 0;
    m_next = 0;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_path, file.errorString());
        return false;
    }
    if (file.size() > kMaxFileBytes) {
        m_error = QStringLiteral("%1 is larger than %2 bytes").arg(m_path).arg(kMaxFileBytes);
        return false;
    }
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLineBytes + 1);
        if (line.size() > kMaxLineBytes) {
            // Too long: skip the rest of it.
            ++m_skipped;
            while (!file.atEnd() && !line.endsWith('\n'))
                line = file.readLine(kMaxLineBytes + 1);
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (std::optional<Entry> e = parseLine(line))
            m_entries.append(*e);
        else
            ++m_skipped;
    }
    if (m_skipped > 0)
        qCWarning(lcRecordedFeed).noquote() << "recorded feed" << m_path << ": skipped" << m_skipped << "unreadable lines";
    m_error.clear();
    return true;
}

void RecordedFeedSource::start()
{
    if (!m_loaded && !load())
        qCWarning(lcRecordedFeed).noquote() << "recorded feed:" << m_error;
    m_next = 0;
    m_lastAt = 0;
    m_clock.start();
    // Updates arrive from the event loop, like a service's callbacks, so
    // whoever starts the feed can subscribe first.
    m_timer->start(0);
}

void RecordedFeedSource::stop()
{
    m_timer->stop();
}

void RecordedFeedSource::playDue()
{
    while (m_next < m_entries.size()) {
        const Entry& e = m_entries.at(m_next);
        const qint64 at = e.atMs < m_lastAt ? m_lastAt : e.atMs;
        const qint64 now = m_clock.elapsed();
        if (at > now) {
            m_timer->start(int(qMin<qint64>(at - now, 24LL * 3600 * 1000)));
            return;
        }
        m_lastAt = at;
        ++m_next;
        const CellReading r = e.reading;
        emit reading(r);
    }
}
