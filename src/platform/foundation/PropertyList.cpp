#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& xml)
        : m_xml(xml)
    {
    }

    QVariant run(QString* error)
    {
        QVariant root;
        if (nextElement() && m_xml.name() == QLatin1String("plist")) {
            if (nextElement())
                root = value(1);
            else
                fail(QStringLiteral("empty property list"));
            // Nothing may follow the root value inside <plist>.
            if (m_error.isEmpty() && nextElement())
                fail(QStringLiteral("more than one root value"));
        } else if (m_error.isEmpty()) {
            fail(QStringLiteral("not a property list"));
        }
        if (m_error.isEmpty() && m_xml.hasError())
            fail(m_xml.errorString());
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return QVariant();
        }
        if (error)
            error->clear();
        return root;
    }

private:
    // Moves to the next start element; false at an end element, at the end
    // of the document or on an error.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
            if (token == QXmlStreamReader::Characters && !m_xml.isWhitespace()) {
                fail(QStringLiteral("text outside a value at line %1").arg(m_xml.lineNumber()));
                return false;
            }
        }
        return false;
    }

    void fail(const QString& reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
    }

    // The value whose start element the reader stands on.
    QVariant value(int depth)
    {
        if (depth > PropertyList::MaxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return QVariant();
        }
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (m_error.isEmpty() && nextElement())
                list.append(value(depth + 1));
            return list;
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (m_error.isEmpty() && nextElement()) {
                if (m_xml.name() != QLatin1String("key")) {
                    fail(QStringLiteral("a dict entry without its key at line %1").arg(m_xml.lineNumber()));
                    break;
                }
                const QString key = m_xml.readElementText();
                if (!nextElement()) {
                    fail(QStringLiteral("the key \"%1\" has no value").arg(key));
                    break;
                }
                map.insert(key, value(depth + 1));
            }
            return map;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool on = name == QLatin1String("true");
            if (!m_xml.readElementText().trimmed().isEmpty())
                fail(QStringLiteral("<%1/> holds text").arg(name));
            return on;
        }
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (name == QLatin1String("string"))
            return text;
        if (name == QLatin1String("integer")) {
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("bad integer \"%1\"").arg(text));
            return number;
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("bad real \"%1\"").arg(text));
            return number;
        }
        if (name == QLatin1String("date")) {
            QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (!when.isValid())
                fail(QStringLiteral("bad date \"%1\"").arg(text));
            return when.toUTC();
        }
        if (name == QLatin1String("data")) {
            QByteArray compact = text.toLatin1();
            compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
            const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(QStringLiteral("bad base64 data"));
            return decoded.decoded;
        }
        fail(QStringLiteral("unknown value type <%1>").arg(name));
        return QVariant();
    }

    QXmlStreamReader m_xml;
    QString m_error;
};

} // namespace

QVariant PropertyList::readData(const QByteArray& xml, QString* error)
{
    Reader reader(xml);
    return reader.run(error);
}

QVariant PropertyList::readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return QVariant();
    }
    return readData(file.readAll(), error);
}
