// A map view of our own: a QWidget that draws slippy-map raster tiles
// (MapTileSource) and on top of them polylines, the user's position and
// one annotation view per annotation.
//
// Frames. Coordinates given to the view and read from it (annotations,
// overlays, regions, the user location, point conversion) are in the map's
// frame, which setMapFrame names and defines by its conversion from WGS-84
// (the frame of position fixes); by default it is WGS-84 itself. The tiles
// are drawn in the tile source's datum; when that is WGS-84 and the frame is
// another, points are placed through the inverse of the frame's conversion,
// iterated to 1e-8 degrees. Without a tile source the frame is drawn as it
// is. Without tiles (no source, offline, a failing server) the view draws a
// plain background with a graticule of the frame, and every annotation,
// polyline and the user's position just the same.
//
// Regions: the visible region is its centre and its spans in degrees. A
// region that is set is first fitted to the view's shape (regionThatFits),
// keeping its centre. Region changes made by the program or by the user
// (drag to pan; the wheel, a pinch or a double click to zoom) are reported once they
// are over, by regionDidChangeAnimated on the delegate. A region set while
// the view is not yet on screen is fitted again once the view has its size.
//
// The user location: with showsUserLocation the view starts a
// LocationManager (the system service or an NMEA replay) tied to its own
// life, converts each fix to the map's frame, draws it as a blue dot and
// tells the delegate. setUserLocationFix feeds a fix by hand.
//
// Main thread only.
#pragma once

#include "platform/location/LocationFix.h"
#include "platform/map/MapTypes.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class LocationManager;
class MapAnnotationView;
class MapCalloutView;
class MapTileSource;
class MapView;
class QTimer;

// How a polyline is stroked.
struct MapPolylineRenderer {
    QColor strokeColor = Qt::red;
    double lineWidth = 1.0;
};

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // A new user position (in the map's frame).
    virtual void mapViewDidUpdateUserLocation(MapView* mapView, const MapCoordinate& location) {}
    // The visible region has changed (after the change is over).
    virtual void mapViewRegionDidChangeAnimated(MapView* mapView, bool animated) {}
    // The view of an annotation; null gives the standard pin.
    virtual MapAnnotationView* mapViewViewForAnnotation(MapView* mapView,
                                                        const std::shared_ptr<MapAnnotation>& annotation)
    {
        return nullptr;
    }
    // The look of a polyline; none draws nothing.
    virtual std::optional<MapPolylineRenderer> mapViewRendererForOverlay(MapView* mapView,
                                                                         const std::shared_ptr<MapPolyline>& overlay)
    {
        return std::nullopt;
    }
    virtual void mapViewDidSelectAnnotationView(MapView* mapView, MapAnnotationView* view) {}
    virtual void mapViewDidDeselectAnnotationView(MapView* mapView, MapAnnotationView* view) {}
};

class MapView : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinZoom = 2.0;
    static constexpr double MaxZoom = 20.0;
    static constexpr int AnimationMs = 250;
    static constexpr int WheelSettleMs = 200;

    using FrameConversion = std::function<MapCoordinate(const MapCoordinate&)>;

    // A view over the configured tile source (MapTileSource).
    explicit MapView(QWidget* parent = nullptr);
    // A view over the given source (null: no tiles); the view owns it.
    MapView(MapTileSource* tileSource, QWidget* parent);
    ~MapView() override;

    MapViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(MapViewDelegate* delegate) { m_delegate = delegate; }

    MapTileSource* tileSource() const { return m_tiles; }

    // The map's frame: its name and its conversion from WGS-84.
    void setMapFrame(const QString& name, FrameConversion fromWgs84);
    QString mapFrameName() const { return m_frameName; }
    // Map frame <-> the tiles' datum.
    MapCoordinate toTileDatum(const MapCoordinate& coordinate) const;
    MapCoordinate fromTileDatum(const MapCoordinate& coordinate) const;

    // Regions.
    MapRegion region() const;
    void setRegion(const MapRegion& region, bool animated = false);
    MapRegion regionThatFits(const MapRegion& region) const;
    MapCoordinate centerCoordinate() const;
    void setCenterCoordinate(const MapCoordinate& center, bool animated = false);
    // The continuous zoom level of the tiles (256-pixel tiles, 2^z a side).
    double zoomLevel() const { return m_zoom; }
    void setZoomLevel(double zoom, bool animated = false);
    bool isAnimating() const { return m_animation != nullptr; }

    // Point (in the view) <-> coordinate (map frame).
    QPointF convertCoordinateToPoint(const MapCoordinate& coordinate) const;
    MapCoordinate convertPointToCoordinate(const QPointF& point) const;

    // The user's position.
    bool showsUserLocation() const { return m_showsUserLocation; }
    void setShowsUserLocation(bool shows);
    // The last position in the map's frame, when there is one.
    std::optional<MapCoordinate> userLocation() const { return m_userLocation; }
    void setUserLocationFix(const LocationFix& wgs84Fix);
    LocationManager* locationManager() const { return m_locationManager; }

    // Annotations, in the order they were added.
    void addAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
    void addAnnotations(const QList<std::shared_ptr<MapAnnotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
    void removeAnnotations(const QList<std::shared_ptr<MapAnnotation>>& annotations);
    QList<std::shared_ptr<MapAnnotation>> annotations() const;
    MapAnnotationView* viewForAnnotation(const std::shared_ptr<MapAnnotation>& annotation) const;
    // A view that left the map, kept for reuse under its identifier.
    MapAnnotationView* dequeueReusableAnnotationViewWithIdentifier(const QString& identifier);

    // Selection and callout.
    void selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
    void deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
    QList<std::shared_ptr<MapAnnotation>> selectedAnnotations() const;
    // The callout on screen (null when none).
    QWidget* calloutView() const;

    // Overlays, drawn in the order they were added.
    void addOverlay(const std::shared_ptr<MapPolyline>& overlay);
    void removeOverlay(const std::shared_ptr<MapPolyline>& overlay);
    void removeOverlays(const QList<std::shared_ptr<MapPolyline>>& overlays);
    QList<std::shared_ptr<MapPolyline>> overlays() const { return m_overlays; }

    // Places an annotation view at its annotation's point (views call it
    // when their size changes).
    void layoutAnnotationView(MapAnnotationView* view);

    // The tiles drawn by the last paint, and how many of them were missing
    // (drawn as background).
    int lastPaintedTiles() const { return m_lastPaintedTiles; }
    int lastMissingTiles() const { return m_lastMissingTiles; }

    QSize sizeHint() const override { return {320, 504}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Entry {
        std::shared_ptr<MapAnnotation> annotation;
        QPointer<MapAnnotationView> view;
    };

    void init(MapTileSource* tileSource);
    double fittedZoom(const MapRegion& region) const;
    QPointF tileWorldPixel(const MapCoordinate& tileDatum) const;
    QPointF centerWorldPixel() const;
    void moveTo(const MapCoordinate& tileCenter, double zoom, bool animated);
    void applyView(const MapCoordinate& tileCenter, double zoom);
    void scheduleRegionDidChange(bool animated);
    void layoutAllAnnotationViews();
    void layoutCallout();
    void takeView(MapAnnotationView* view);
    MapAnnotationView* makeView(const std::shared_ptr<MapAnnotation>& annotation);
    const Entry* entryOf(const MapAnnotation* annotation) const;
    void paintTiles(QPainter& painter);
    void paintGraticule(QPainter& painter);
    void paintOverlays(QPainter& painter);
    void paintUserLocation(QPainter& painter);
    void paintAttribution(QPainter& painter);

    MapViewDelegate* m_delegate = nullptr;
    MapTileSource* m_tiles = nullptr; // child
    QString m_frameName = QStringLiteral("WGS-84");
    FrameConversion m_fromWgs84;

    MapCoordinate m_center; // in the tile datum
    double m_zoom = 3.0;
    QPointer<QVariantAnimation> m_animation;
    // A region set before the view had its final size on screen: fitted
    // again to that size until the view is first drawn.
    std::optional<MapRegion> m_pendingRegion;
    bool m_painted = false;
    QTimer* m_regionTimer = nullptr; // child; reports a settled change
    bool m_regionChangeAnimated = false;
    QTimer* m_wheelTimer = nullptr; // child

    bool m_showsUserLocation = false;
    LocationManager* m_locationManager = nullptr; // child
    std::optional<MapCoordinate> m_userLocation;
    double m_userAccuracy = -1.0;

    QList<Entry> m_entries;
    QHash<QString, QList<QPointer<MapAnnotationView>>> m_reusable;
    std::shared_ptr<MapAnnotation> m_selected;
    MapCalloutView* m_callout = nullptr; // child

    QList<std::shared_ptr<MapPolyline>> m_overlays;

    bool m_pressed = false;
    bool m_panning = false;
    QPointF m_pressPoint;
    QPointF m_pressWorldCenter;

    int m_lastPaintedTiles = 0;
    int m_lastMissingTiles = 0;
};
