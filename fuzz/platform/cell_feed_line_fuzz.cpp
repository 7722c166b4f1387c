// A recorded cell feed is a file anyone can hand to the application: every
// line goes through the feed's line reader (and the JSON-to-cell-value
// conversion inside it). Reading must never crash; a line it accepts has a
// time that is "right after the line before" or within the allowed range,
// and only object cells.
#include "platform/telephony/CellJson.h"
#include "platform/telephony/RecordedFeedSource.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray& line : lines) {
        const auto entry = RecordedFeedSource::parseLine(line);
        if (!entry)
            continue;
        if (entry->atMs < -1 || entry->atMs > qint64(1e10))
            std::abort();
        if (!entry->reading.hasCells && !entry->reading.cells.isEmpty())
            std::abort();
        for (const QVariant& cell : entry->reading.cells) {
            if (cell.typeId() != QMetaType::QVariantMap)
                std::abort();
        }
    }
    // The conversion on its own, for any JSON value the bytes hold.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        CellJson::toVariant(QJsonValue(doc.object()));
    else if (doc.isArray())
        CellJson::toVariant(QJsonValue(doc.array()));
    return 0;
}
