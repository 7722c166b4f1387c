// Where each column of a page of rows stands (the names of an NQRowPage),
// so that a record loads a row by position instead of through a map per
// row. The positions of a record's own column list are worked out once per
// page layout and list.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <vector>

class NQColumnIndex {
public:
    explicit NQColumnIndex(const QStringList& names) : m_names(names)
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            m_at.insert(names.at(i), i);
    }

    const QStringList& names() const { return m_names; }
    // The position of a column; -1 when the page has no such column.
    qsizetype position(const QString& name) const { return m_at.value(name, -1); }

    // The positions of a list of names (-1 for a missing one), worked out
    // at the first call for that list; key names the list (its static data).
    template <class Names>
    const std::vector<qsizetype>& positions(const void* key, Names names) const
    {
        auto found = m_lists.constFind(key);
        if (found == m_lists.constEnd()) {
            std::vector<qsizetype> at;
            for (const QString& name : names())
                at.push_back(position(name));
            found = m_lists.insert(key, std::move(at));
        }
        return *found;
    }

    // The value at a position; invalid (as a map gives a missing column) for -1.
    static const QVariant& value(const QVariantList& values, qsizetype position)
    {
        static const QVariant missing;
        return position >= 0 && position < values.size() ? values.at(position) : missing;
    }

private:
    QStringList m_names;
    QHash<QString, qsizetype> m_at;
    mutable QHash<const void*, std::vector<qsizetype>> m_lists;
};
