#include "config/NQSilenceConfig.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "config/NQTargetLimits.h"
#include "core/Conversions.h"
#include "core/HeaderText.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <functional>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSilenceConfig, "plenvix.config")

namespace {

QString textAttribute(const QVariantMap& attributes, const QString& name)
{
    // A missing attribute stays a null text, which is stored as "(null)".
    return attributes.value(name).toString();
}

int intAttribute(const QVariantMap& attributes, const QString& name)
{
    return Conversions::leadingInt(attributes.value(name).toString());
}

// Item attributes that fill own columns of the type's table; every other own
// column comes from the `Session`.
QStringList itemOwnColumns(const QString& itemName)
{
    if (itemName == QLatin1String("SilencePing"))
        return {QStringLiteral("PackageSize"), QStringLiteral("Loop")};
    if (itemName == QLatin1String("SilenceTraceroute"))
        return {QStringLiteral("TTL")};
    return {};
}

bool isPerDirection(const QString& itemName)
{
    return itemName == QLatin1String("SilenceFtpRate") || itemName == QLatin1String("SilenceHttpRate");
}

// The target tables that pruning goes through, in this order.
QList<std::function<std::unique_ptr<NQConfigTable>()>> prunedTables()
{
    return {
        [] { return std::unique_ptr<NQConfigTable>(new NQFtpConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQHttpConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQDnsConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQPingConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQHttpRateConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQMediaConfig); },
        [] { return std::unique_ptr<NQConfigTable>(new NQTraceRouteConfig); },
    };
}

std::unique_ptr<NQConfigTable> customerTable(int taskType)
{
    switch (taskType) {
    case 3: return std::make_unique<NQPingConfig>();
    case 5: return std::make_unique<NQDnsConfig>();
    case 11: return std::make_unique<NQTraceRouteConfig>();
    default: return nullptr;
    }
}

} // namespace

NQSilenceConfig::NQSilenceConfig() = default;

std::unique_ptr<NQConfigTable> NQSilenceConfig::configForItem(const QString& itemName)
{
    if (itemName == QLatin1String("SilencePing"))
        return std::make_unique<NQPingConfig>();
    if (itemName == QLatin1String("SilenceDns"))
        return std::make_unique<NQDnsConfig>();
    if (itemName == QLatin1String("SilenceHttp"))
        return std::make_unique<NQHttpConfig>();
    if (itemName == QLatin1String("SilenceFtpRate"))
        return std::make_unique<NQFtpConfig>();
    if (itemName == QLatin1String("SilenceHttpRate"))
        return std::make_unique<NQHttpRateConfig>();
    if (itemName == QLatin1String("SilenceMedia"))
        return std::make_unique<NQMediaConfig>();
    if (itemName == QLatin1String("SilenceTraceroute"))
        return std::make_unique<NQTraceRouteConfig>();
    return nullptr;
}

void NQSilenceConfig::setSessionDic(const QVariantMap& attributes)
{
    m_sessionDic = attributes;
    std::unique_ptr<NQConfigTable> config = configForItem(m_silenceType);
    if (!config)
        return;

    // The item chosen for on-demand runs so far (FTP and HTTP rate: of this
    // target's direction); -1 when there is none.
    int selectedRow;
    if (isPerDirection(m_silenceType)) {
        const bool download = intAttribute(attributes, QStringLiteral("TransMode")) == 1;
        selectedRow = config->getPositionWithSql(download ? QStringLiteral("And TransMode = 1")
                                                          : QStringLiteral("And TransMode = 2"));
    } else {
        selectedRow = config->getSelectPosition();
    }
    const int selectedItem = config->ID();

    std::unique_ptr<NQConfigTable> row = configForItem(m_silenceType);

    // The values the row takes, from the item and from the `Session`, each
    // checked against its range before anything is stored.
    const QStringList itemColumns = itemOwnColumns(m_silenceType);
    QVariantMap values;
    auto take = [&values](const QVariantMap& from, const QString& column) {
        if (from.contains(column))
            values.insert(column, from.value(column));
    };
    take(m_elementDic, QStringLiteral("Count"));
    take(m_elementDic, QStringLiteral("Timeout"));
    for (const QString& column : itemColumns)
        take(m_elementDic, column);
    for (const QString& column : row->ownColumns()) {
        if (!itemColumns.contains(column))
            take(attributes, column);
    }
    const QString rowName = QStringLiteral("%1 ID=%2 DesName=\"%3\"")
                                .arg(m_silenceType, textAttribute(m_elementDic, QStringLiteral("ID")),
                                     textAttribute(attributes, QStringLiteral("DesName")));
    QStringList clamped;
    if (const std::optional<QString> refused = NQTargetLimits::checkAttributes(row->getTableName(), values, &clamped)) {
        qCWarning(lcSilenceConfig).noquote() << "test script: target" << rowName << "refused:" << *refused;
        return;
    }
    for (const QString& note : std::as_const(clamped))
        qCWarning(lcSilenceConfig).noquote() << "test script: target" << rowName << ":" << note;

    row->setServerConfigId(-1);
    row->setID(intAttribute(m_elementDic, QStringLiteral("ID")));
    row->setCount(intAttribute(values, QStringLiteral("Count")));
    row->setTimeout(intAttribute(values, QStringLiteral("Timeout")));
    row->setOneClickTest(intAttribute(m_elementDic, QStringLiteral("OneClickTest")));
    row->setName(textAttribute(m_elementDic, QStringLiteral("Name")));
    if (m_silenceType == QLatin1String("SilenceHttp"))
        row->setUAcomment(HeaderText::withoutControls(textAttribute(m_elementDic, QStringLiteral("UAcomment"))));
    for (const QString& column : row->ownColumns())
        row->setOwnText(column, textAttribute(values, column));
    // The FTP account and path go into command lines, where a line end
    // would start a command of the script's choosing.
    for (const char* column : {"Login", "Password", "FileFullPath"}) {
        const QString name = QString::fromLatin1(column);
        if (row->hasOwnColumn(name))
            row->setOwnText(name, HeaderText::withoutControls(row->ownText(name)));
    }
    if (m_silenceType == QLatin1String("SilenceHttp") || m_silenceType == QLatin1String("SilenceMedia"))
        row->setOneClickSelected(intAttribute(attributes, QStringLiteral("OneClickSelected")));

    if (selectedRow == -1 || row->ID() == selectedItem)
        row->setIsSelect(1);
    if (m_isSilence) {
        row->setIsSelect(0);
        row->setCycle(intAttribute(m_elementDic, QStringLiteral("Cycle")));
    } else {
        row->setCycle(0);
    }
    row->setIsSilence(m_isSilence ? 1 : 0);
    row->commit();
}

void NQSilenceConfig::setAssistantElementDic(const QVariantMap& attributes)
{
    m_assistantElementDic = attributes;
    std::unique_ptr<NQConfigAssistantTable> threshold;
    if (m_silenceType == QLatin1String("SilenceHttp"))
        threshold = std::make_unique<NQConfigAssistantHttp>();
    else if (m_silenceType == QLatin1String("SilenceHttpRate"))
        threshold = std::make_unique<NQConfigAssistantHttpRate>();
    else if (m_silenceType == QLatin1String("SilenceMedia"))
        threshold = std::make_unique<NQConfigAssistantMedia>();
    if (!threshold)
        return;
    threshold->setOpercode(intAttribute(attributes, QStringLiteral("opercode")));
    threshold->setValue3g(intAttribute(attributes, threshold->column3g()));
    threshold->setValue4g(intAttribute(attributes, threshold->column4g()));
    threshold->setValueWifi(intAttribute(attributes, threshold->columnWifi()));
    threshold->commit();
}

void NQSilenceConfig::setSessionCheckDic(const QVariantMap& attributes)
{
    m_sessionCheckDic = attributes;
    m_sessionCheckDicArray.append(attributes);
}

void NQSilenceConfig::endCheckParser()
{
    QSet<int> named;
    for (const QVariantMap& item : std::as_const(m_sessionCheckDicArray))
        named.insert(intAttribute(item, QStringLiteral("ID")));

    for (const auto& make : prunedTables()) {
        std::unique_ptr<NQConfigTable> table = make();
        const QList<QVariantMap> rows = table->getArrayWithParm(QStringLiteral("isCustomer = '0'"));
        for (const QVariantMap& values : rows) {
            std::unique_ptr<NQConfigTable> row = make();
            row->setValues(values);
            if (!named.contains(row->ID()))
                row->remove();
        }
    }
}

bool NQSilenceConfig::addCustomer(NQConfigTable& config, int taskType, const QVariantMap& given)
{
    // The form checks what the tester typed; a caller that did not is held
    // to the same ranges, and nothing is stored for a value outside them.
    QVariantMap values = given;
    values.remove(QStringLiteral("Count"));
    QStringList clamped;
    if (const std::optional<QString> refused = NQTargetLimits::checkAttributes(config.getTableName(), values, &clamped)) {
        qCWarning(lcSilenceConfig).noquote() << "custom target" << textAttribute(given, QStringLiteral("Dest")) << "refused:" << *refused;
        return false;
    }
    for (const QString& column : config.ownColumns()) {
        if (column != QLatin1String("DesName") && column != QLatin1String("Dest") && values.contains(column))
            config.setOwnText(column, textAttribute(values, column));
    }
    config.removeAllCustomerSelectFlag();
    const QString dest = textAttribute(values, QStringLiteral("Dest"));
    config.setServerConfigId(-1);
    config.setID(getCustomerID(taskType, dest));
    config.setName(dest);
    config.setDesName(dest);
    config.setOwnText(QStringLiteral("Dest"), dest);
    config.setCount(1);
    config.setTimeout(intAttribute(values, QStringLiteral("Timeout")));
    config.setOneClickTest(0);
    config.setCustomerSelected(1);
    config.setIsCustomer(1);
    config.setIsSilence(0);
    // Only customer targets are matched: a server row that happens to use the
    // same id is never overwritten by a tester's target.
    config.commitWithSql(QStringLiteral("ID=? AND isCustomer=1"), {config.ID()});
    return true;
}

bool NQSilenceConfig::addCustomerPing(const QVariantMap& values)
{
    NQPingConfig config;
    config.setPackageSize(textAttribute(values, QStringLiteral("PackageSize")));
    config.setLoop(textAttribute(values, QStringLiteral("Loop")));
    return addCustomer(config, 3, values);
}

bool NQSilenceConfig::addCustomerDns(const QVariantMap& values)
{
    NQDnsConfig config;
    config.setDnsList(QStringLiteral(""));
    return addCustomer(config, 5, values);
}

bool NQSilenceConfig::addCustomerTraceRoute(const QVariantMap& values)
{
    NQTraceRouteConfig config;
    config.setTTL(textAttribute(values, QStringLiteral("TTL")));
    return addCustomer(config, 11, values);
}

int NQSilenceConfig::getCustomerID(int taskType, const QString& dest)
{
    if (std::unique_ptr<NQConfigTable> own = customerTable(taskType)) {
        const QList<QVariantMap> rows = own->getArrayWithParm(QStringLiteral("isCustomer = 1 AND Dest=?"),
                                                            {dest.isNull() ? QStringLiteral("(null)") : dest});
        if (!rows.isEmpty())
            return NQDbTableClass::intOf(rows.first(), QStringLiteral("ID"));
    }

    QSet<int> customerIds;
    QSet<int> serverIds;
    for (int type : {5, 3, 11}) {
        std::unique_ptr<NQConfigTable> table = customerTable(type);
        for (const QVariantMap& row : table->getArrayWithParm(QStringLiteral("isCustomer = 1")))
            customerIds.insert(NQDbTableClass::intOf(row, QStringLiteral("ID")));
        for (const QVariantMap& row : table->getArrayWithParm(QStringLiteral("isCustomer = 0 AND ID >= 1000")))
            serverIds.insert(NQDbTableClass::intOf(row, QStringLiteral("ID")));
    }
    int id = 1000;
    if (!customerIds.isEmpty()) {
        int maximum = 1000;
        for (int c : std::as_const(customerIds))
            maximum = std::max(maximum, c);
        id = maximum < INT_MAX ? maximum + 1 : maximum;
    }
    while (serverIds.contains(id) && id < INT_MAX)
        ++id;
    return id;
}
