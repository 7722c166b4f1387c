/*
 * Runs a map screen that centres itself either on a stored position or on the first location fix.
 * The m_isFirst flag, raised when the view loads, lets one fix centre the map and is cleared by
 * that fix or by showing a stored position. The stored position may be handed over before or after
 * the view loads.
 */
#include "ui/monitor/NQMapPositionViewController.h"

#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQMapDotViews.h"
#include "ui/monitor/NQMapScreenSupport.h"

#include <QTimer>


NQMapPositionViewController::NQMapPositionViewController() = default;

NQMapPositionViewController::~NQMapPositionViewController()
{
    // The map is null until loadView has run; a live one must not call back into a destroyed
    // delegate.
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
}

void NQMapPositionViewController::loadView()
{
    setView(NQMapScreenSupport::makeMapScreenView(&m_mapView));
}

void NQMapPositionViewController::viewDidLoad()
{
    m_mapView->setDelegate(this);
    m_mapView->setShowsUserLocation(true);
    m_isFirst = true;
    // Comes after m_isFirst is raised, because showing the stored position clears it again.
    if (m_stored)
        showStoredPosition();
}

void NQMapPositionViewController::setStoredPosition(double latitude, double longitude)
{
    if (latitude == 0.0 && longitude == 0.0) {
        m_stored.reset();
        return;
    }
    // Kept already converted to the map's frame; converting it again would shift the mark.
    m_stored = NQMapScreenSupport::mapCoordinateOfWgs84(latitude, longitude);
    if (isViewLoaded())
        showStoredPosition();
}

void NQMapPositionViewController::showStoredPosition()
{
    m_isFirst = false;
    auto mark = std::make_shared<NQAnnotation>(*m_stored, QString(), QString());
    m_mapView->removeAnnotations(m_mapView->annotations());
    m_mapView->addAnnotation(mark);
    // Centred once the map has its size on screen.
    const MapCoordinate point = *m_stored;
    NQMapScreenSupport::firstCenter(m_mapView, point);
    // Runs once control returns to the event loop; with the map as context it is dropped if the
    // map is destroyed first.
    QTimer::singleShot(0, m_mapView, [map = m_mapView, point] { NQMapScreenSupport::firstCenter(map, point); });
}

MapAnnotationView* NQMapPositionViewController::mapViewViewForAnnotation(MapView*,
                                                                         const std::shared_ptr<MapAnnotation>& annotation)
{
    if (!std::dynamic_pointer_cast<NQAnnotation>(annotation))
        return nullptr;
    auto* view = new NQMapSelectDotView(annotation, QStringLiteral("currentLocation"));
    // Set before the view is put on a superview, which is when it paints its dot.
    view->setAnnotationColor(QColor(0, 0, 255));
    view->setCanShowCallout(false);
    return view;
}

void NQMapPositionViewController::mapViewDidUpdateUserLocation(MapView*, const MapCoordinate& location)
{
    if (m_isFirst)
        NQMapScreenSupport::firstCenter(m_mapView, location);
    m_isFirst = false;
}
