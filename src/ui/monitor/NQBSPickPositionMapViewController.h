// The position picker ("选择位置"): a long press on the map marks one point
// and reports its coordinate (map frame, GCJ-02) to the delegate; the
// tester's own position at the first fix is the first pick. A second press
// replaces the mark. The screen stores nothing; it is a component for a
// caller that wants a point picked.
#pragma once

#include "platform/map/MapView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <optional>

class LongPressGestureRecognizer;

class PickPositionDelegate {
public:
    virtual ~PickPositionDelegate() = default;
    // The picked point.
    virtual void NQPickPositionCoord(const MapCoordinate& coordinate) {}
};

class NQBSPickPositionMapViewController : public ViewController, public MapViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQBSPickPositionMapViewController");
    static constexpr double MinimumPressDuration = 0.1;

    NQBSPickPositionMapViewController();
    ~NQBSPickPositionMapViewController() override;

    MapView* mapView() const { return m_mapView; }
    LongPressGestureRecognizer* longPressRecognizer() const { return m_longPress; }
    PickPositionDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(PickPositionDelegate* delegate) { m_delegate = delegate; }
    std::optional<MapCoordinate> currentLocation() const { return m_currentLocation; }
    bool isMapViewSetRegion() const { return m_isMapViewSetRegion; }

    // The long press: picks at its start only.
    void handleTableviewCellLongPressed(LongPressGestureRecognizer* recognizer);
    void firstCenter();
    void center();
    void goCenter() { center(); }
    void removedAllAnnotation();

    void mapViewDidUpdateUserLocation(MapView* mapView, const MapCoordinate& location) override;
    MapAnnotationView* mapViewViewForAnnotation(MapView* mapView,
                                                const std::shared_ptr<MapAnnotation>& annotation) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void report(const MapCoordinate& coordinate);

    MapView* m_mapView = nullptr;
    LongPressGestureRecognizer* m_longPress = nullptr;
    WeakDelegate<PickPositionDelegate> m_delegate;
    std::optional<MapCoordinate> m_currentLocation;
    bool m_isMapViewSetRegion = false;
};
