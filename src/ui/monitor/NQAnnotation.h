// The one annotation class of the map screens: a coordinate fixed at
// creation, a title and a subtitle, and userInfo, the screen's data for the
// point (a coverage sample, a base-station row) that the marker views read.
#pragma once

#include "platform/map/MapTypes.h"

#include <QString>
#include <QVariantMap>

class NQAnnotation : public MapAnnotation {
public:
    NQAnnotation(const MapCoordinate& coordinate, const QString& markTitle, const QString& markSubTitle)
        : m_coordinate(coordinate)
        , m_markTitle(markTitle)
        , m_markSubTitle(markSubTitle)
    {
    }

    MapCoordinate coordinate() const override { return m_coordinate; }
    QString title() const override { return m_markTitle; }
    QString subtitle() const override { return m_markSubTitle; }

    QString markTitle() const { return m_markTitle; }
    void setMarkTitle(const QString& title) { m_markTitle = title; }
    QString markSubTitle() const { return m_markSubTitle; }
    void setMarkSubTitle(const QString& subtitle) { m_markSubTitle = subtitle; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap& userInfo) { m_userInfo = userInfo; }

private:
    MapCoordinate m_coordinate;
    QString m_markTitle;
    QString m_markSubTitle;
    QVariantMap m_userInfo;
};
