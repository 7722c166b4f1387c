#include "config/NQTestScriptReader.h"

#include "config/NQSilenceConfig.h"

#include <QDebug>
#include <QList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <memory>
#include <mutex>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScriptReader, "plenvix.config")

namespace {

struct Element {
    bool start = false;
    QString name;
    QVariantMap attributes;
};

// Every start and end tag of a well-formed document, in order; false when
// the bytes are not one (or hold more elements than a script may).
bool readElements(const QByteArray& bytes, QList<Element>& out)
{
    QXmlStreamReader reader(bytes);
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++elements > NQTestScriptReader::kMaxElements)
                return false;
            Element e;
            e.start = true;
            e.name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& a : attributes)
                e.attributes.insert(a.qualifiedName().toString(), a.value().toString());
            out.append(std::move(e));
            break;
        }
        case QXmlStreamReader::EndElement: {
            Element e;
            e.name = reader.qualifiedName().toString();
            out.append(std::move(e));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        qCInfo(lcScriptReader).noquote() << "test script is not a well-formed document:" << reader.errorString()
                          << "at line" << reader.lineNumber();
        return false;
    }
    return elements > 0;
}

bool isItemName(const QString& name)
{
    return name.startsWith(QLatin1String("Silence")) && name != QLatin1String("Silence");
}

} // namespace

NQTestScriptReader::Result NQTestScriptReader::store(const QByteArray& script)
{
    if (script.isEmpty() || script.size() > kMaxScriptBytes)
        return Result::NotXml;
    QList<Element> elements;
    if (!readElements(script, elements))
        return Result::NotXml;
    // Any other well-formed document is no script, however its elements are
    // named: storing its rows would replace nothing and prune nothing.
    if (elements.front().name != QLatin1String("VedAzor")) {
        qCInfo(lcScriptReader).noquote() << "the document is no test script: its root is" << elements.front().name;
        return Result::NotScript;
    }

    // Two stores at once would each find no row under a key and both add
    // one: the rows are written by one store at a time.
    static std::mutex storing;
    const std::lock_guard<std::mutex> lock(storing);

    // First pass: collect every item, prune at the end of the root.
    auto silenceConfig = std::make_unique<NQSilenceConfig>();
    for (const Element& e : std::as_const(elements)) {
        if (e.start && isItemName(e.name))
            silenceConfig->setSessionCheckDic(e.attributes);
        else if (!e.start && e.name == QLatin1String("VedAzor"))
            silenceConfig->endCheckParser();
    }

    // Second pass: one store object per group; the object of the first pass
    // serves (as an active group) until the first group opens.
    QString currentElement;
    for (const Element& e : std::as_const(elements)) {
        if (e.start) {
            if (e.name == QLatin1String("Active") || e.name == QLatin1String("Silence")
                || e.name == QLatin1String("Assistant")) {
                currentElement = e.name;
                silenceConfig = std::make_unique<NQSilenceConfig>();
                silenceConfig->setIsSilence(e.name != QLatin1String("Active"));
            } else if (silenceConfig) {
                if (e.name == QLatin1String("Session")) {
                    silenceConfig->setSessionDic(e.attributes);
                } else if (e.name.startsWith(QLatin1String("Silence"))) {
                    silenceConfig->setSilenceType(e.name);
                    if (currentElement == QLatin1String("Assistant"))
                        silenceConfig->setAssistantElementDic(e.attributes);
                    else
                        silenceConfig->setElementDic(e.attributes);
                }
            }
        } else if (e.name == QLatin1String("Active") || e.name == QLatin1String("Silence")
                   || e.name == QLatin1String("Assistant")) {
            currentElement.clear();
            silenceConfig.reset();
        }
    }
    return Result::Stored;
}
