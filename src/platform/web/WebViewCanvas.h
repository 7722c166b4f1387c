// Drawing on a canvas element inside a web page: creating the canvas and
// drawing rectangles, arcs, lines, curves and images on it, each by one
// script run in the page (its result ignored). Canvases are addressed by
// their element id; colours are written in their rgba form. Every
// operation returns the script text it ran (also when no page is set).
// The page must outlive the object.
#pragma once

#include "platform/web/WebPage.h"

#include <QColor>
#include <QString>
#include <QVariantList>


class WebViewCanvas {
public:
    explicit WebViewCanvas(WebPage* page);

    QString createCanvas(const QString& id, qint32 width, qint32 height);
    QString createCanvas(const QString& id, qint32 width, qint32 height, qint32 x, qint32 y);
    QString fillRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height, const QColor& color);
    QString strokeRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height,
                               const QColor& color, qint32 lineWidth);
    QString clearRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height);
    QString arcOnCanvas(const QString& id, qint32 centerX, qint32 centerY, qint32 radius, float startAngle,
                        float endAngle, bool anticlockwise, const QColor& color);
    QString lineOnCanvas(const QString& id, qint32 x1, qint32 y1, qint32 x2, qint32 y2, const QColor& color,
                         qint32 lineWidth);
    // Line-to steps through the entries taken in pairs; a last unpaired
    // entry is ignored.
    QString linesOnCanvas(const QString& id, const QVariantList& points, const QColor& color, qint32 lineWidth);
    QString bezierCurveOnCanvas(const QString& id, qint32 x1, qint32 y1, qint32 cp1x, qint32 cp1y, qint32 cp2x,
                                qint32 cp2y, qint32 x2, qint32 y2, const QColor& color, qint32 lineWidth);
    QString drawImage(const QString& imageAddress, const QString& id, qint32 sx, qint32 sy, qint32 sw, qint32 sh,
                      qint32 dx, qint32 dy, qint32 dw, qint32 dh);

private:
    QString run(const QString& script);

    WebPage* m_page; // not owned
};
