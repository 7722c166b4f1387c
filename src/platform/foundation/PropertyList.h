// Reads an XML property list (the "plist" files that ship as resources)
// into Qt values: <array> becomes a QVariantList, <dict> a QVariantMap,
// <string> a QString, <integer> a qint64, <real> a double, <true/> and
// <false/> a bool, <date> a QDateTime (UTC) and <data> a QByteArray
// (base64-decoded). The root is the one element inside <plist>.
//
// A file that is missing, not well-formed XML or not a property list gives
// an invalid QVariant and, when asked, the reason; nothing partial is
// returned. Nesting is bounded, so a hostile file cannot exhaust the stack.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class PropertyList {
public:
    static constexpr int MaxDepth = 64;

    static QVariant readFile(const QString& path, QString* error = nullptr);
    static QVariant readData(const QByteArray& xml, QString* error = nullptr);
};
