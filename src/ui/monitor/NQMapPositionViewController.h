// The position map (storyboard identifier NQMapPositionVCID): the map with
// the tester's position, centred once at the first fix and then left to
// the tester.
//
// A screen that opens it for a stored position (the report detail's
// position row) hands the position over first (setStoredPosition, WGS-84
// degrees as stored): the map then opens centred on that point and marks
// it, and the tester's own fixes no longer move it, so the stored place is
// what the screen shows.
#pragma once

#include "platform/map/MapView.h"
#include "platform/ui/ViewController.h"

#include <optional>

class NQMapPositionViewController : public ViewController, public MapViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQMapPositionVCID");

    NQMapPositionViewController();
    ~NQMapPositionViewController() override;

    MapView* mapView() const { return m_mapView; }
    bool isFirst() const { return m_isFirst; }

    // The stored position to show (WGS-84); 0, 0 counts as none.
    void setStoredPosition(double latitude, double longitude);
    // The stored position in the map's frame, when one was handed over.
    std::optional<MapCoordinate> storedPosition() const { return m_stored; }

    void mapViewDidUpdateUserLocation(MapView* mapView, const MapCoordinate& location) override;
    MapAnnotationView* mapViewViewForAnnotation(MapView* mapView,
                                                const std::shared_ptr<MapAnnotation>& annotation) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void showStoredPosition();

    MapView* m_mapView = nullptr;
    bool m_isFirst = false;
    std::optional<MapCoordinate> m_stored;
};
