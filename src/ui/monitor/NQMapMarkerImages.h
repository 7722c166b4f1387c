// The pictures of the map markers, drawn anew each time a marker is
// rebuilt (nothing is cached): a 22-pixel round dot, the base-station
// sector and the tower picture. Pictures are drawn at one pixel per unit
// and shown with layerScale() pixels per point.
#pragma once

#include <QColor>
#include <QImage>

namespace NQMapMarkerImages {

constexpr int DotPixels = 22;

// Pixels per point of a marker's picture: the screen's device pixel ratio,
// and at least 2, the ratio of the phone screens the markers were drawn
// for (so a dot is 11 points and a level-16 sector 80 points wide).
double layerScale();

// A filled circle of 22 by 22 pixels in the colour.
QImage dotImage(const QColor& color);
// A 60-degree sector centred on the compass bearing (0 north, 90 east):
// a square of 80*L pixels with the tip at its centre and radius 20*L,
// L = level - 14. A null image when L is not positive.
QImage sectorImage(int level, double azimuth, const QColor& color);
// The base-station tower picture.
QImage towerImage();

// The marker colours.
QColor annotationColor(); // red 0.082, green 0.369, blue 0.918
QColor gray();            // white 0.5
QColor orange();          // 1, 0.5, 0

} // namespace NQMapMarkerImages
