// What the map screens share: a map view in the frame of the maps (GCJ-02,
// converted from the WGS-84 position fixes inside China), the first
// centring on the tester, and the centring button over the map.
#pragma once

#include "platform/map/MapTypes.h"

#include <functional>

class MapView;
class QAbstractButton;
class QWidget;

namespace NQMapScreenSupport {

// The span the first centring leaves the map with, in degrees.
constexpr double FirstCenterSpan = 0.005;
// The extent of the first centring's region, in metres.
constexpr double FirstCenterMetres = 500.0;

// A map view whose frame is GCJ-02 (the frame of the base-station table
// and of the coverage samples); tiles come from the configured source.
MapView* makeMapView(QWidget* parent);

// The map coordinate (GCJ-02) of a WGS-84 position.
MapCoordinate mapCoordinateOfWgs84(double latitude, double longitude);

// The first centring: a 500 m by 500 m region around the point, fitted to
// the map; the fitted centre kept and the span set to 0.005 by 0.005
// degrees; set animated.
void firstCenter(MapView* map, const MapCoordinate& location);
// The centring button: the map's region with its centre moved to the
// point, fitted, set animated.
void center(MapView* map, const MapCoordinate& location);

// A round button with a location arrow in the map's lower right corner
// that keeps its place when the map is resized.
QAbstractButton* addCenteringButton(MapView* map, std::function<void()> action);

// A full-screen container holding the map.
QWidget* makeMapScreenView(MapView** map);

} // namespace NQMapScreenSupport
