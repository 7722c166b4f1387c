#include "reports/NQSnapshotReader.h"

#include "core/NQDatabase.h"
#include "reports/NQRadioPort.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
thread_local NQSnapshotReader::Cache* t_cache = nullptr;
}

NQSnapshotReader::Cache::Cache() : m_outer(t_cache)
{
    t_cache = this;
}

NQSnapshotReader::Cache::~Cache()
{
    t_cache = m_outer;
}

bool NQSnapshotReader::Cache::appendBlock(QString& line, const BlockKey& key, const NQRadioFacts& facts)
{
    if (!t_cache)
        return false;
    if (!(t_cache->m_blockFacts == facts)) {
        t_cache->m_blocks.clear();
        t_cache->m_blockFacts = facts;
        return false;
    }
    const auto hit = t_cache->m_blocks.constFind(key);
    if (hit == t_cache->m_blocks.constEnd())
        return false;
    line += *hit;
    return true;
}

void NQSnapshotReader::Cache::keepBlock(const BlockKey& key, const NQRadioFacts& facts, QStringView text)
{
    if (!t_cache)
        return;
    if (!(t_cache->m_blockFacts == facts)) {
        t_cache->m_blocks.clear();
        t_cache->m_blockFacts = facts;
    }
    if (t_cache->m_blocks.size() >= BlockCapacity)
        t_cache->m_blocks.clear();
    t_cache->m_blocks.insert(key, text.toString());
}

NQSnapshotReader::NQSnapshotReader(int snapshotId)
    : NQSnapshotReader(snapshotId, NQRadioPort::current()->facts())
{
}

NQSnapshotReader::NQSnapshotReader(int snapshotId, const NQRadioFacts& facts)
    : m_facts(facts)
{
    load(snapshotId);
}

bool NQSnapshotReader::load(int snapshotId)
{
    m_row.clear();
    m_loaded = false;
    m_id = 0;
    if (snapshotId >= 1 && t_cache) {
        const auto hit = t_cache->m_entries.constFind(snapshotId);
        if (hit != t_cache->m_entries.constEnd()) {
            m_row = hit->row;
            m_loaded = true;
            m_id = snapshotId;
            const QVariant dic = hit->row.value(QStringLiteral("DICDATA"));
            if (dic.isValid() && !dic.isNull()) { // as a fresh read would leave them
                m_cell = hit->cell;
                m_isEVDO = hit->isEVDO;
            }
            return true;
        }
    }
    if (snapshotId >= 1) {
        const std::optional<QVariantMap> row = NQDatabase::sharedInstance().query(
            QStringLiteral("select * from Signal_DicData where _id=?"), 0, {snapshotId});
        if (row) {
            m_row = *row;
            m_loaded = true;
            m_id = snapshotId;
        }
    }
    if (!m_loaded)
        return false; // the dictionary and the EVDO flag stay as they were
    const QVariant dic = m_row.value(QStringLiteral("DICDATA"));
    if (dic.isValid() && !dic.isNull()) {
        const QJsonDocument doc = QJsonDocument::fromJson(dic.toString().toUtf8());
        if (doc.isObject())
            m_cell = doc.object().toVariantMap();
        else
            m_cell.reset();
        m_isEVDO = NQSignalKeyRules::format(key(NQSignalKeyRules::IsEVDO)) == QLatin1String("1");
    }
    if (t_cache) {
        if (t_cache->m_entries.size() >= Cache::Capacity)
            t_cache->m_entries.clear();
        Cache::Entry entry;
        entry.row = m_row;
        entry.cell = m_cell;
        entry.isEVDO = m_isEVDO;
        t_cache->m_entries.insert(snapshotId, entry);
    }
    return true;
}

QString NQSnapshotReader::text(const QString& column) const
{
    const QVariant v = m_row.value(column);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

QVariant NQSnapshotReader::key(int key) const
{
    return NQSignalKeyRules::value(m_cell ? &*m_cell : nullptr, m_isEVDO, key, m_facts);
}
