/*
 * Keeps the station map in step with the visible region. A position fix or a region change leads
 * to redraw, which clears the map, raises the generation and, when zoomed in far enough, draws the
 * serving-cell line and starts a table query on a pool thread. The rows come back through takeRows
 * on the main thread, become annotations there, and get their views in mapViewViewForAnnotation.
 * That last step relies on the serving cell that drawLineWithServerCell stored earlier in the same
 * redraw.
 */
#include "ui/monitor/NQBSMapViewController.h"

#include "radio/NQCellMapTable.h"
#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQMapDotViews.h"
#include "ui/monitor/NQMapScreenSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

NQBSMapViewController::NQBSMapViewController() = default;

NQBSMapViewController::~NQBSMapViewController()
{
    // The map must not call back into a destroyed screen. The pointer is still null if loadView
    // never ran.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
}

int NQBSMapViewController::zoomLevelFor(double longitudeSpan, double width)
{
    const double pi = 3.141592653589793;
    // Each doubling of the span lowers the level by one. A span of 0.01 degrees on a width of 320
    // gives about 46.6 inside the logarithm, log2 is 5.54, rounded 6, so the level is 15; a span
    // of 0.02 gives 14. Both arguments must be above zero for the logarithm to be finite.
    return int(21 - std::round(std::log2(longitudeSpan * 85445659.44705395 * pi / (180.0 * width))));
}

int NQBSMapViewController::getZoomLevel(MapView* mapView) const
{
    return zoomLevelFor(mapView->region().span.longitudeDelta, mapView->width());
}

QString NQBSMapViewController::identifierText(const QVariantMap& row)
{
    const auto text = [&row](const char* column) { return row.value(QString::fromLatin1(column)).toString(); };
    // The code is compared as a number taken from trimmed text, so " 8" counts as 8. A missing or
    // non-numeric value becomes 0 and falls through to the SID form at the end.
    const int code = row.value(QStringLiteral("NCODE")).toString().trimmed().toInt();
    if (code == 1 || code == 3)
        return QStringLiteral("CI:%1  LAC:%2").arg(text("CELLID"), text("LAC"));
    if (code == 8)
        return QStringLiteral("CI:%1  PCI:%2  TAC:%3").arg(text("L_CELLID"), text("L_PCI"), text("L_TAC"));
    return QStringLiteral("SID:%1  NID:%2  BID:%3").arg(text("SID"), text("NID"), text("BID"));
}

void NQBSMapViewController::loadView()
{
    setView(NQMapScreenSupport::makeMapScreenView(&m_mapView));
    NQMapScreenSupport::addCenteringButton(m_mapView, [this] { goCenter(); });
}

void NQBSMapViewController::viewDidLoad()
{
    m_mapView->setDelegate(this);
    m_mapView->setShowsUserLocation(true);
    m_mapTable = std::make_unique<NQCellMapTable>();
}

void NQBSMapViewController::removedAllAnnotation()
{
    m_mapView->removeAnnotations(m_mapView->annotations());
}

void NQBSMapViewController::redraw()
{
    removedAllAnnotation();
    m_mapView->removeOverlays(m_mapView->overlays());
    // Rows of any query still running belong to the old picture.
    ++m_generation;
    // The generation has already gone up at this point, so zooming out also discards the rows of a
    // query started while zoomed in.
    if (getZoomLevel(m_mapView) < MinimumStationLevel)
        return;
    // This must come before the query: it refreshes m_currentCellDicData, which the station views
    // are compared with when the rows arrive.
    drawLineWithServerCell();
    updateBSData();
}

void NQBSMapViewController::drawLineWithServerCell()
{
    // Stored before the checks below, so the serving station can still be recognised when no line
    // can be drawn. An empty result also replaces the cell of the previous redraw.
    m_currentCellDicData = m_mapTable->getCurrentServerCell();
    if (!m_currentCellDicData)
        return;
    const QString latitude = m_currentCellDicData->value(QStringLiteral("LATITUDE")).toString();
    const QString longitude = m_currentCellDicData->value(QStringLiteral("LONGITUDE")).toString();
    if (latitude.isEmpty() || longitude.isEmpty())
        return;
    // The line needs both ends: without a position of the tester there is
    // nothing to join the station to.
    const std::optional<MapCoordinate> user = m_mapView->userLocation();
    if (!user)
        return;
    drawLineWithLocationArray({MapCoordinate{latitude.toDouble(), longitude.toDouble()}, *user});
}

void NQBSMapViewController::drawLineWithLocationArray(const QList<MapCoordinate>& locations)
{
    m_mapView->addOverlay(std::make_shared<MapPolyline>(locations));
}

void NQBSMapViewController::updateBSData()
{
    const MapRegion region = m_mapView->region();
    // The edges lie half a span either side of the centre: a centre longitude of 116.40 with a
    // span of 0.02 gives 116.39 to 116.41.
    const float lonMin = float(region.center.longitude - region.span.longitudeDelta / 2);
    const float lonMax = float(region.center.longitude + region.span.longitudeDelta / 2);
    const float latMin = float(region.center.latitude - region.span.latitudeDelta / 2);
    const float latMax = float(region.center.latitude + region.span.latitudeDelta / 2);
    // The worker gets its own copy of the number. takeRows compares it with the member, which
    // later redraws will have raised.
    const quint64 generation = m_generation;
    const QPointer<NQBSMapViewController> screen(this);
    ++m_pendingQueries;
    QThreadPool::globalInstance()->start([=] {
        // The query uses a table object of its own, as m_mapTable is used on the main thread for
        // the serving cell.
        NQCellMapTable table;
        const QList<QVariantMap> rows = table.queryBSbyLonMin(lonMin, lonMax, latMin, latMax);
        // Back on the main thread through the application object, which
        // outlives every screen; the screen may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [screen, generation, rows] {
                if (screen)
                    screen->takeRows(generation, rows);
            },
            Qt::QueuedConnection);
    });
}

void NQBSMapViewController::takeRows(quint64 generation, const QList<QVariantMap>& rows)
{
    // Counted down before the generation check, because a superseded query has ended too;
    // otherwise the count would never return to zero.
    --m_pendingQueries;
    if (generation != m_generation)
        return;
    for (const QVariantMap& row : rows)
        printMapDot(row);
}

void NQBSMapViewController::printMapDot(const QVariantMap& row)
{
    const MapCoordinate coordinate{row.value(QStringLiteral("LATITUDE")).toString().toDouble(),
                                   row.value(QStringLiteral("LONGITUDE")).toString().toDouble()};
    auto annotation = std::make_shared<NQAnnotation>(coordinate, row.value(QStringLiteral("BTSNAME")).toString(),
                                                     identifierText(row));
    // The row is attached before the annotation is added, so it is there when the map asks for a
    // view and compares it with the serving cell.
    annotation->setUserInfo(row);
    m_mapView->addAnnotation(annotation);
}

void NQBSMapViewController::firstCenter()
{
    if (!m_currentLocation)
        return;
    NQMapScreenSupport::firstCenter(m_mapView, *m_currentLocation);
    // Once set, later fixes no longer move the map, so the user can pan freely. Without a fix the
    // flag stays false and the first one still centres the map.
    m_isMapViewSetRegion = true;
}

void NQBSMapViewController::center()
{
    if (!m_currentLocation)
        return;
    NQMapScreenSupport::center(m_mapView, *m_currentLocation);
    m_isMapViewSetRegion = true;
}

void NQBSMapViewController::mapViewDidUpdateUserLocation(MapView*, const MapCoordinate& location)
{
    m_currentLocation = location;
    if (!m_isMapViewSetRegion)
        firstCenter();
    // Every fix redraws, not just the first, since the line ends at the tester's position.
    redraw();
}

void NQBSMapViewController::mapViewRegionDidChangeAnimated(MapView*, bool)
{
    redraw();
}

MapAnnotationView* NQBSMapViewController::mapViewViewForAnnotation(MapView* mapView,
                                                                  const std::shared_ptr<MapAnnotation>& annotation)
{
    const auto station = std::dynamic_pointer_cast<NQAnnotation>(annotation);
    if (!station)
        return nullptr;
    auto* view = new NQBSMapDotView(annotation, QStringLiteral("currentLocation"));
    view->setCanShowCallout(true);
    view->setLevel(getZoomLevel(mapView));
    // The whole rows are compared, so a station counts as serving only if all columns match, not
    // just its identifiers.
    view->setIsServerCell(m_currentCellDicData && *m_currentCellDicData == station->userInfo());
    view->rebuildLayers(false);
    return view;
}

std::optional<MapPolylineRenderer> NQBSMapViewController::mapViewRendererForOverlay(
    MapView*, const std::shared_ptr<MapPolyline>&)
{
    return MapPolylineRenderer{QColor(255, 0, 0), 2.0};
}

void NQBSMapViewController::mapViewDidSelectAnnotationView(MapView*, MapAnnotationView* view)
{
    if (auto* station = qobject_cast<NQBSMapDotView*>(view))
        station->rebuildLayers(true);
}

void NQBSMapViewController::mapViewDidDeselectAnnotationView(MapView*, MapAnnotationView* view)
{
    if (auto* station = qobject_cast<NQBSMapDotView*>(view))
        station->rebuildLayers(false);
}
