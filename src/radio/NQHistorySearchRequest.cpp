#include "radio/NQHistorySearchRequest.h"

#include "core/BusiMsgExchange.h"
#include "core/BusiMsgReplyChecks.h"

QVariantMap NQIndoorHistoryReader::readTree(const QByteArray& body)
{
    m_plans.clear();
    m_inLostPlan = true;
    m_inLostPoint = true;
    QVariantMap result = read(body);
    if (m_plans.empty())
        return result;
    QVariantList plans;
    for (const Plan& plan : m_plans) {
        QVariantMap planMap = plan.attributes;
        if (!plan.points.empty()) {
            QVariantList points;
            for (const Point& point : plan.points) {
                QVariantMap pointMap = point.attributes;
                if (!point.snapshots.isEmpty())
                    pointMap.insert(QStringLiteral("Snapshot_ARRAY"), point.snapshots);
                points.append(pointMap);
            }
            planMap.insert(QStringLiteral("Point_ARRAY"), points);
        }
        plans.append(planMap);
    }
    result.insert(QStringLiteral("Proj_ARRAY"), plans);
    return result;
}

void NQIndoorHistoryReader::startElement(const QString& name, const QVariantMap& attributes, QVariantMap& result)
{
    if (name == QLatin1String("Proj")) {
        m_plans.push_back({attributes, {}});
        m_inLostPlan = false;
        m_inLostPoint = true;
    } else if (name == QLatin1String("Point")) {
        if (m_inLostPlan) {
            m_inLostPoint = true;
            return;
        }
        m_plans.back().points.push_back({attributes, {}});
        m_inLostPoint = false;
    } else if (name == QLatin1String("Snapshot")) {
        if (m_inLostPlan || m_inLostPoint)
            return;
        m_plans.back().points.back().snapshots.append(attributes);
    } else {
        // Every other element, "Item" included, keeps its attributes.
        result.insert(name + QStringLiteral("_Attri"), attributes);
    }
}

NQHistorySearchRequest::NQHistorySearchRequest(QObject* parent)
    : NQCellMapRequest(parent)
{
}

BusiMsgDocument NQHistorySearchRequest::snapshotDocument(const QString& projectName) const
{
    BusiMsgDocument doc(QStringLiteral("SnapshotRequest"));
    doc.addChild(QStringLiteral("PjName"), projectName);
    return doc;
}

std::optional<QVariantMap> NQHistorySearchRequest::getIndoorHistory(const QString& projectName, int cancelFd)
{
    const BusiMsgResult r =
        BusiMsgExchange::postSync(BusiMsgPost::document(snapshotDocument(projectName), m_timeoutMs), cancelFd);
    if (!r.replied)
        return std::nullopt;
    m_resultDict = NQIndoorHistoryReader().readTree(r.body);
    if (!BusiMsgReplyChecks::isStatusOk(m_resultDict))
        return std::nullopt;
    return m_resultDict;
}
