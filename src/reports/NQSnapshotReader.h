// One stored signal snapshot (a row of Signal_DicData) as the record lines
// and report screens read it: its text fields by column name and its radio
// keys by the rules of NQSignalKeyRules, with the platform facts of the
// moment of the read (so a line built on Wi-Fi reads network mode "6").
//
// A snapshot id names the row with that `_id` (rows are only appended and
// their ids start at 1). An id that names no row loads nothing: every text
// field is absent and the keys read as for a record without cell data.
#pragma once

#include "reports/NQSignalKeyRules.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class NQSnapshotReader {
public:
    // While a cache lives on a thread, snapshot loads on that thread reuse
    // the snapshots they read before (snapshot rows never change once
    // stored): the lines of an upload read the same snapshots block after
    // block and row after row. Caches nest; each keeps a bounded number.
    //
    // The cache also keeps the text of the blocks of line fields that are
    // read from snapshots alone (a block kind, its snapshot ids and the one
    // row value it uses), as they were built with the facts of that moment:
    // the rows of one upload mostly share a few snapshots, so each block is
    // built once and copied into every further line. The blocks are
    // forgotten when the facts change.
    class Cache {
    public:
        Cache();
        ~Cache();
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;

        struct BlockKey {
            int kind = 0;
            int first = 0;   // snapshot id
            int second = 0;  // second snapshot id, or 0
            int extra = 0;   // the row value the block prints, or 0
            friend bool operator==(const BlockKey&, const BlockKey&) = default;
            friend size_t qHash(const BlockKey& k, size_t seed = 0) noexcept
            {
                return qHashMulti(seed, k.kind, k.first, k.second, k.extra);
            }
        };
        // Appends the kept text of the block built with these facts to the
        // line; false when there is none (or no cache on this thread).
        static bool appendBlock(QString& line, const BlockKey& key, const NQRadioFacts& facts);
        // Keeps the text of a block built with these facts (no-op without a
        // cache on this thread).
        static void keepBlock(const BlockKey& key, const NQRadioFacts& facts, QStringView text);

    private:
        friend class NQSnapshotReader;
        struct Entry {
            QVariantMap row;
            std::optional<QVariantMap> cell;
            bool isEVDO = false;
        };
        static constexpr int Capacity = 512;
        static constexpr int BlockCapacity = 4096;
        QHash<int, Entry> m_entries;
        QHash<BlockKey, QString> m_blocks;
        NQRadioFacts m_blockFacts;
        Cache* m_outer = nullptr;
    };

    NQSnapshotReader() = default;
    // Loads the snapshot with the id; the facts come from the installed
    // radio port.
    explicit NQSnapshotReader(int snapshotId);
    NQSnapshotReader(int snapshotId, const NQRadioFacts& facts);

    bool load(int snapshotId);
    bool isLoaded() const { return m_loaded; }
    int id() const { return m_id; }

    // A text column ("SSID", "PROV", "timeStamp", ...); null when absent.
    QString text(const QString& column) const;
    bool isEVDO() const { return m_isEVDO; }
    bool hasCell() const { return m_cell.has_value(); }

    // getSignalDataWithKey: the key's value (invalid = no value).
    QVariant key(int key) const;
    // The key as a line prints it ("(null)" for no value).
    QString keyText(int key) const { return NQSignalKeyRules::format(this->key(key)); }
    int keyInt(int key) const { return NQSignalKeyRules::intValue(this->key(key)); }

private:
    bool m_loaded = false;
    int m_id = 0;
    QVariantMap m_row;
    std::optional<QVariantMap> m_cell;
    bool m_isEVDO = false;
    NQRadioFacts m_facts;
};
