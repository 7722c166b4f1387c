/*
 * Turns a long press into a single marked point and passes its coordinate to the delegate. The
 * press handler converts the point, replaces the old mark and calls report; the first position fix
 * centres the map and goes through the same report, but leaves no mark. m_isMapViewSetRegion
 * separates that first fix from later ones.
 */
#include "ui/monitor/NQBSPickPositionMapViewController.h"

#include "platform/map/LongPressGestureRecognizer.h"
#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQMapDotViews.h"
#include "ui/monitor/NQMapScreenSupport.h"

NQBSPickPositionMapViewController::NQBSPickPositionMapViewController() = default;

NQBSPickPositionMapViewController::~NQBSPickPositionMapViewController()
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
}

void NQBSPickPositionMapViewController::loadView()
{
    setView(NQMapScreenSupport::makeMapScreenView(&m_mapView));
    NQMapScreenSupport::addCenteringButton(m_mapView, [this] { goCenter(); });
}

void NQBSPickPositionMapViewController::viewDidLoad()
{
    m_mapView->setDelegate(this);
    m_mapView->setShowsUserLocation(true);
    setTitle(QStringLiteral("选择位置"));
    m_longPress = new LongPressGestureRecognizer(
        [this](LongPressGestureRecognizer* recognizer) { handleTableviewCellLongPressed(recognizer); }, this);
    m_longPress->setMinimumPressDuration(MinimumPressDuration);
    m_longPress->attachTo(m_mapView);
}

void NQBSPickPositionMapViewController::handleTableviewCellLongPressed(LongPressGestureRecognizer* recognizer)
{
    // A recognizer passes through several states during one press. Acting only on Began gives one
    // pick per press, even if the finger moves or stays down.
    if (recognizer->state() != LongPressGestureRecognizer::State::Began)
        return;
    const MapCoordinate coordinate = m_mapView->convertPointToCoordinate(recognizer->locationInView());
    // The old mark goes before the new one is added, so at most one picked point is on the map.
    removedAllAnnotation();
    m_mapView->addAnnotation(std::make_shared<NQAnnotation>(coordinate, QStringLiteral(""), QString()));
    report(coordinate);
}

void NQBSPickPositionMapViewController::report(const MapCoordinate& coordinate)
{
    // The delegate is held weakly and fetched anew for each pick; with no receiver the pick is
    // simply not reported.
    if (PickPositionDelegate* receiver = m_delegate.get())
        receiver->NQPickPositionCoord(coordinate);
}

void NQBSPickPositionMapViewController::removedAllAnnotation()
{
    m_mapView->removeAnnotations(m_mapView->annotations());
}

void NQBSPickPositionMapViewController::firstCenter()
{
    if (!m_currentLocation)
        return;
    NQMapScreenSupport::firstCenter(m_mapView, *m_currentLocation);
    m_isMapViewSetRegion = true;
}

void NQBSPickPositionMapViewController::center()
{
    if (!m_currentLocation)
        return;
    NQMapScreenSupport::center(m_mapView, *m_currentLocation);
    m_isMapViewSetRegion = true;
}

void NQBSPickPositionMapViewController::mapViewDidUpdateUserLocation(MapView*, const MapCoordinate& location)
{
    m_currentLocation = location;
    // firstCenter sets the flag, so the position is reported once. Later fixes only update
    // m_currentLocation for the centring button.
    if (!m_isMapViewSetRegion) {
        firstCenter();
        report(location);
    }
}

MapAnnotationView* NQBSPickPositionMapViewController::mapViewViewForAnnotation(
    MapView*, const std::shared_ptr<MapAnnotation>& annotation)
{
    if (!std::dynamic_pointer_cast<NQAnnotation>(annotation))
        return nullptr;
    auto* view = new NQMapSelectDotView(annotation, QStringLiteral("currentLocation"));
    view->setAnnotationColor(QColor(0, 0, 255));
    // The annotation's title and subtitle are empty, so a callout would have nothing to show.
    view->setCanShowCallout(false);
    return view;
}
