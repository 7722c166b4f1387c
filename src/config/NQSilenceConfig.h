// The store of one group of a test script, and of the targets a tester adds
// by hand. The script reader makes one object per group (Active, Silence,
// Assistant): setting a `Session`'s attributes stores one target row of the
// current item's type, setting an Assistant item's attributes stores one
// threshold row. During the reader's first pass the object collects the
// attributes of every item of the script and, at the end of the root,
// removes the server rows whose item the new script no longer names.
//
// Customer targets (ping, DNS, traceroute) get item ids from 1000 upward,
// counted across the three tables, and are stored by their id alone.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>

class NQConfigTable;

class NQSilenceConfig {
public:
    NQSilenceConfig();

    bool isSilence() const { return m_isSilence; }
    void setIsSilence(bool v) { m_isSilence = v; }
    const QString& silenceType() const { return m_silenceType; }
    void setSilenceType(const QString& v) { m_silenceType = v; }
    const QVariantMap& elementDic() const { return m_elementDic; }
    void setElementDic(const QVariantMap& v) { m_elementDic = v; }

    // Remembers the attributes of a `Session` and stores one target row of
    // the current item's type (other item names store nothing).
    const QVariantMap& sessionDic() const { return m_sessionDic; }
    void setSessionDic(const QVariantMap& attributes);
    // Remembers the attributes of an Assistant item and stores one
    // threshold row of its type, keyed by `opercode`.
    const QVariantMap& assistantElementDic() const { return m_assistantElementDic; }
    void setAssistantElementDic(const QVariantMap& attributes);

    // First pass: the attributes of one item, appended in document order.
    const QVariantMap& sessionCheckDic() const { return m_sessionCheckDic; }
    void setSessionCheckDic(const QVariantMap& attributes);
    const QList<QVariantMap>& sessionCheckDicArray() const { return m_sessionCheckDicArray; }
    // End of the first pass: deletes every server row of the target tables
    // whose `ID` no collected item carries. Customer targets stay.
    void endCheckParser();

    // A tester's own target. The dictionary holds the texts "Dest" and
    // "Timeout", for ping also "PackageSize" and "Loop", for traceroute
    // "TTL". The new or re-entered target becomes the only chosen customer
    // target of its table. A value outside its range (NQTargetLimits) stores
    // nothing and gives false.
    bool addCustomerPing(const QVariantMap& values);
    bool addCustomerDns(const QVariantMap& values);
    bool addCustomerTraceRoute(const QVariantMap& values);

    // The item id of a customer target of a type (3 ping, 5 DNS, 11
    // traceroute) and address: the id it already has, else the next id from
    // 1000 upward over the customer targets of the three tables, passing over
    // ids that server rows of those tables use.
    static int getCustomerID(int taskType, const QString& dest);

    // A fresh record of the target table an item element name stands for
    // ("SilencePing" -> Ping_Config, ...), or nothing for other names.
    static std::unique_ptr<NQConfigTable> configForItem(const QString& itemName);

private:
    bool addCustomer(NQConfigTable& config, int taskType, const QVariantMap& values);

    bool m_isSilence = false;
    QString m_silenceType;
    QVariantMap m_elementDic;
    QVariantMap m_sessionDic;
    QVariantMap m_assistantElementDic;
    QVariantMap m_sessionCheckDic;
    QList<QVariantMap> m_sessionCheckDicArray;
};
