// The marker views of the map screens, one per kind of point:
//   NQMapDotView        a coverage sample: a dot coloured by its "rscp"
//   NQMapSelectDotView  a picked point: a dot in annotationColor
//   NQBSMapDotView      a base station: a green dot for a site of class 1,
//                       else a sector along the antenna's azimuth, orange
//                       for the serving cell, green selected, blue otherwise
// Each shows its picture as one dot layer (contents) rebuilt from a fresh
// image, centred on the point; bounds 23 by 23 points, callout offset (0, 4).
#pragma once

#include "platform/map/MapAnnotationView.h"

#include <QColor>
#include <QVariantMap>

class NQAnnotation;

class NQMapMarkerView : public MapAnnotationView {
    Q_OBJECT
public:
    NQMapMarkerView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier);

    QColor annotationColor() const { return m_annotationColor; }
    void setAnnotationColor(const QColor& color) { m_annotationColor = color; }
    // The userInfo of the annotation (empty for another kind of annotation).
    QVariantMap annotationUserInfo() const;
    // The current dot layer's picture (null before the first build).
    QImage dotLayer() const { return contents(); }

protected:
    // Replaces the dot layer by one showing the image.
    void setDotLayer(const QImage& image);

private:
    QColor m_annotationColor;
};

class NQMapDotView : public NQMapMarkerView {
    Q_OBJECT
public:
    using NQMapMarkerView::NQMapMarkerView;

    // The dot colour of a signal level in dBm (its integer value; missing or
    // not numeric reads 0): -120 or less gray, -119..-95 red, -94..-85
    // yellow, -84..-75 blue, -74..-10 green, -9 or more gray.
    static QColor colorForRscp(const QVariant& rscp);

    void rebuildLayers();
    void willMoveToSuperview(QWidget* superview) override;
    void setAnnotation(std::shared_ptr<MapAnnotation> annotation) override;
};

class NQMapSelectDotView : public NQMapMarkerView {
    Q_OBJECT
public:
    using NQMapMarkerView::NQMapMarkerView;

    void rebuildLayers();
    void willMoveToSuperview(QWidget* superview) override;
};

class NQBSMapDotView : public NQMapMarkerView {
    Q_OBJECT
public:
    NQBSMapDotView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier);

    // The base-station row of the annotation, taken at creation.
    const QVariantMap& dataDic() const { return m_dataDic; }
    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }
    bool isServerCell() const { return m_isServerCell; }
    void setIsServerCell(bool isServerCell) { m_isServerCell = isServerCell; }

    // Rebuilds the dot layer: green when selected, blue otherwise (see
    // getNewDotLayer for the dot and the serving cell).
    void rebuildLayers(bool selected);
    // The picture for colour c: a green dot for BSCLASS 1, else an orange
    // sector for the serving cell, else a sector in c.
    QImage getNewDotLayer(const QColor& color) const;
    QImage shanXingAnnotationImage(const QColor& color) const;
    QImage dotAnnotationImage() const;
    // The tower picture as the dot layer.
    void rebuildBSTowerLayers();

private:
    QVariantMap m_dataDic;
    int m_level = 0;
    bool m_isServerCell = false;
};
