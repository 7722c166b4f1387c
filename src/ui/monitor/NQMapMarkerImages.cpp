/*
 * Paints each marker picture into a fresh transparent image and returns it by value, so callers
 * share no state. Sizes here are raw pixels; layerScale gives the divisor that turns them into
 * points when a picture is shown.
 */
#include "ui/monitor/NQMapMarkerImages.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace NQMapMarkerImages {

double layerScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return std::max(2.0, screen ? screen->devicePixelRatio() : 1.0);
}

QImage dotImage(const QColor& color)
{
    QImage image(DotPixels, DotPixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the corners around the circle would
    // show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, DotPixels, DotPixels));
    return image;
}

QImage sectorImage(int level, double azimuth, const QColor& color)
{
    const int l = level - 14;
    if (l <= 0)
        return {};
    const int side = 80 * l;
    const double radius = 20.0 * l;
    // For level 16, L is 2: a 160-pixel square, tip at (80, 80), radius 40. The tip stays at the
    // centre for every azimuth, so a view centred on the point keeps it on the site.
    const QPointF centre(40.0 * l, 40.0 * l);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Screen angles grow clockwise from +x (y down); the arc runs from
    // azimuth - 60 down to azimuth - 120, the 60 degrees around bearing
    // azimuth. Qt's arc angles grow counter-clockwise, hence the signs.
    QPainterPath path;
    path.moveTo(centre);
    // Azimuth 90 starts at -30 and sweeps 60 degrees to +30, centred on east; azimuth 0 runs from
    // 60 to 120, centred on the top.
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -(azimuth - 60.0), 60.0);
    path.closeSubpath();
    painter.fillPath(path, color);
    return image;
}

QImage towerImage()
{
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(22, 10), QPointF(12, 40));
    painter.drawLine(QPointF(22, 10), QPointF(32, 40));
    painter.drawLine(QPointF(15, 30), QPointF(29, 30));
    painter.setPen(QPen(annotationColor(), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt takes arc angles in sixteenths of a degree: this one runs from 30 to 150 degrees, centred
    // on the mast's tip at (22, 10).
    painter.drawArc(QRectF(12, 0, 20, 20), 30 * 16, 120 * 16);
    painter.drawArc(QRectF(6, -6, 32, 32), 40 * 16, 100 * 16);
    painter.setBrush(annotationColor());
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(22, 10), 3, 3);
    return image;
}

QColor annotationColor()
{
    return QColor::fromRgbF(0.082f, 0.369f, 0.918f, 1.0f);
}

QColor gray()
{
    return QColor(128, 128, 128);
}

QColor orange()
{
    return QColor(255, 128, 0);
}

} // namespace NQMapMarkerImages
