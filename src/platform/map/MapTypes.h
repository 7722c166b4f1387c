// The values a map deals in: a point in degrees, a span in degrees, a region
// (centre and span), the annotation interface and the polyline overlay.
//
// Coordinates given to and read from a MapView are in the map's own frame
// (see MapView: usually the frame the application's data use); the tiles
// underneath may use another datum, which the view converts to.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

struct MapCoordinate {
    double latitude = 0.0;
    double longitude = 0.0;
    bool operator==(const MapCoordinate&) const = default;
};

struct MapSpan {
    double latitudeDelta = 0.0;
    double longitudeDelta = 0.0;
};

struct MapRegion {
    MapCoordinate center;
    MapSpan span;
};

// A point shown on a map: where it is and the two texts of its callout.
class MapAnnotation {
public:
    virtual ~MapAnnotation() = default;
    virtual MapCoordinate coordinate() const = 0;
    virtual QString title() const { return QString(); }
    virtual QString subtitle() const { return QString(); }
};

// A line through points, in order, drawn under the annotations.
class MapPolyline {
public:
    explicit MapPolyline(QList<MapCoordinate> points)
        : m_points(std::move(points))
    {
    }
    const QList<MapCoordinate>& points() const { return m_points; }

private:
    QList<MapCoordinate> m_points;
};
