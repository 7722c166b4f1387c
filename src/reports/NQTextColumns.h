// Close helper of the result records whose own columns are all texts: a
// record lists its columns once (name and member) and the statement pieces,
// the row reader and the column list come from that one list, so the column
// order cannot drift between them.
#pragma once

#include "core/NQDatabase.h"
#include "reports/NQColumnIndex.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <span>

template <class R>
struct NQTextColumn {
    const char* name;
    QString R::*field;
};

namespace NQTextColumns {

// ",A text,B text)": closes the create statement after the common columns.
template <class R>
void create(QString& sql, std::span<const NQTextColumn<R>> cols)
{
    for (const auto& c : cols)
        sql += QStringLiteral(",") + QString::fromLatin1(c.name) + QStringLiteral(" text");
    sql += QLatin1Char(')');
}

template <class R>
void fields(QStringList& out, std::span<const NQTextColumn<R>> cols)
{
    for (const auto& c : cols)
        out << QString::fromLatin1(c.name);
}

template <class R>
void values(const R& record, SqlValues& out, std::span<const NQTextColumn<R>> cols)
{
    for (const auto& c : cols)
        out << record.*(c.field);
}

template <class R>
void read(R& record, const QVariantMap& row, std::span<const NQTextColumn<R>> cols)
{
    // A record has one column list: its names are made once, not per row.
    static const auto first = cols;
    static const QStringList names = [cols] {
        QStringList out;
        fields<R>(out, cols);
        return out;
    }();
    const bool same = cols.data() == first.data() && cols.size() == first.size();
    for (qsizetype i = 0; i < qsizetype(cols.size()); ++i) {
        const auto& c = cols[size_t(i)];
        const QVariant v = row.value(same ? names.at(i) : QString::fromLatin1(c.name));
        record.*(c.field) = (v.isValid() && !v.isNull()) ? v.toString() : QString();
    }
}

// The same values as read() from a row given by position (a page's row).
template <class R>
void readAt(R& record, const NQColumnIndex& index, const QVariantList& values, std::span<const NQTextColumn<R>> cols)
{
    const std::vector<qsizetype>& at = index.positions(cols.data(), [cols] {
        QStringList out;
        fields<R>(out, cols);
        return out;
    });
    for (size_t i = 0; i < cols.size(); ++i) {
        const QVariant& v = NQColumnIndex::value(values, at[i]);
        if (v.typeId() == QMetaType::QString) // the usual case, without a conversion
            record.*(cols[i].field) = *static_cast<const QString*>(v.constData());
        else
            record.*(cols[i].field) = (v.isValid() && !v.isNull()) ? v.toString() : QString();
    }
}

} // namespace NQTextColumns

// A text column's accessors and member (getter NAME(), setter setNAME()).
// Leaves the class in private access.
#define NQ_TEXT_FIELD(name)                                               \
public:                                                                   \
    const QString& name() const { return m_##name; }                      \
    void set##name(const QString& value) { m_##name = value; }            \
                                                                          \
private:                                                                  \
    QString m_##name;
