// The base-station map: zoomed in to level 15 or more, every station of
// the base-station table inside the visible region is marked (its name as
// title, its cell identifiers as subtitle) and a red line joins the
// tester's position to the station of the serving cell; zoomed out, only
// the tester's position shows. Every position update and region change
// clears the map and draws it again. The screen only reads the table.
//
// The stations of a region are read on a worker thread. Each redraw
// carries a new generation; rows of a query that a later redraw has
// superseded are dropped when they arrive, so the stations of a region the
// map has left never appear, and nothing arrives after the screen is gone.
#pragma once

#include "platform/map/MapView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QVariantMap>
#include <memory>
#include <optional>

class NQBSMapDotView;
class NQCellMapTable;

class NQBSMapViewController : public ViewController, public MapViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQBSMapViewController");
    static inline const QString SegueIdentifier = QStringLiteral("BSMapSegue");
    static constexpr int MinimumStationLevel = 15;

    NQBSMapViewController();
    ~NQBSMapViewController() override;

    // 21 - round(log2(S * 85445659.44705395 * pi / (180 * W))) for the
    // longitude span S (degrees) and the width W (points).
    static int zoomLevelFor(double longitudeSpan, double width);
    int getZoomLevel(MapView* mapView) const;
    // The identifier text of a station row by its NCODE.
    static QString identifierText(const QVariantMap& row);

    MapView* mapView() const { return m_mapView; }
    std::optional<MapCoordinate> currentLocation() const { return m_currentLocation; }
    bool isMapViewSetRegion() const { return m_isMapViewSetRegion; }
    const std::optional<QVariantMap>& currentCellDicData() const { return m_currentCellDicData; }
    // Redraws started so far (each one's rows carry this number).
    quint64 generation() const { return m_generation; }
    // Station queries still running.
    int pendingQueries() const { return m_pendingQueries; }

    void removedAllAnnotation();
    void drawLineWithServerCell();
    void drawLineWithLocationArray(const QList<MapCoordinate>& locations);
    void updateBSData();
    void printMapDot(const QVariantMap& row);
    void firstCenter();
    void center();
    void goCenter() { center(); }
    // The redraw after a position update or a region change.
    void redraw();

    void mapViewDidUpdateUserLocation(MapView* mapView, const MapCoordinate& location) override;
    void mapViewRegionDidChangeAnimated(MapView* mapView, bool animated) override;
    MapAnnotationView* mapViewViewForAnnotation(MapView* mapView,
                                                const std::shared_ptr<MapAnnotation>& annotation) override;
    std::optional<MapPolylineRenderer> mapViewRendererForOverlay(MapView* mapView,
                                                                 const std::shared_ptr<MapPolyline>& overlay) override;
    void mapViewDidSelectAnnotationView(MapView* mapView, MapAnnotationView* view) override;
    void mapViewDidDeselectAnnotationView(MapView* mapView, MapAnnotationView* view) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void takeRows(quint64 generation, const QList<QVariantMap>& rows);

    MapView* m_mapView = nullptr;
    std::unique_ptr<NQCellMapTable> m_mapTable;
    std::optional<MapCoordinate> m_currentLocation;
    bool m_isMapViewSetRegion = false;
    std::optional<QVariantMap> m_currentCellDicData;
    quint64 m_generation = 0;
    int m_pendingQueries = 0;
};
