// The indoor-survey history query (SnapshotRequest) beside the query kinds
// of NQCellMapRequest, whose operations and texts it shares. Its reply is
// read as a tree: every Proj element (a surveyed plan) becomes a map of
// its attributes in the list "Proj_ARRAY"; the Point elements (test points)
// that follow it go into that plan's "Point_ARRAY"; the Snapshot elements
// that follow a point go into its "Snapshot_ARRAY". A plan without points
// has no "Point_ARRAY", a point without snapshots no "Snapshot_ARRAY"; a
// Point before any Proj, or a Snapshot before any Point, is dropped.
//
// Differences from NQCellMapRequest: isUserAuth() is true without an
// exchange, and replies are not read for a city id.
#pragma once

#include "core/BusiMsgReplyReader.h"
#include "radio/NQCellMapRequest.h"

#include <QVariantList>
#include <vector>

// The reply reader of the history: the base map plus the plan tree.
class NQIndoorHistoryReader : public BusiMsgReplyReader {
public:
    QVariantMap readTree(const QByteArray& body);

protected:
    void startElement(const QString& name, const QVariantMap& attributes, QVariantMap& result) override;

private:
    struct Point {
        QVariantMap attributes;
        QVariantList snapshots;
    };
    struct Plan {
        QVariantMap attributes;
        std::vector<Point> points;
    };
    std::vector<Plan> m_plans;
    bool m_inLostPlan = true;   // no Proj yet: points have nowhere to go
    bool m_inLostPoint = true;  // no Point yet (in this plan)
};

class NQHistorySearchRequest : public NQCellMapRequest {
    Q_OBJECT
public:
    explicit NQHistorySearchRequest(QObject* parent = nullptr);

    BusiMsgDocument snapshotDocument(const QString& projectName) const;

    bool isUserAuth() override { return true; }
    // The reply map with the plan tree under "Proj_ARRAY" when StatusCode is
    // 200; nothing otherwise.
    std::optional<QVariantMap> getIndoorHistory(const QString& projectName, int cancelFd = -1);
    // The plans of the last reply read.
    QVariantList planArray() const { return m_resultDict.value(QStringLiteral("Proj_ARRAY")).toList(); }

protected:
    bool readsCityId() const override { return false; }
};
