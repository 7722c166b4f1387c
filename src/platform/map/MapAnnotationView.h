// The view that marks one annotation on a MapView. It shows an image (its
// "contents") centred on the annotation's point; the image keeps its own
// pixel size divided by contentsScale, so a picture drawn in pixels shows
// at the size it was drawn for the screen scale given. The view's bounds
// (the tappable part, centred on the point) may be smaller than the image,
// which then spills over them as a layer would.
//
// A tap on the bounds selects the view (the map tells its delegate and
// shows the callout when canShowCallout and the annotation has a title).
// Subclasses draw their own contents and react to being placed on a map
// (willMoveToSuperview) and to selection (setSelected).
#pragma once

#include "platform/map/MapTypes.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <memory>

class MapView;

class MapAnnotationView : public QWidget {
    Q_OBJECT
public:
    MapAnnotationView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier);
    ~MapAnnotationView() override;

    const std::shared_ptr<MapAnnotation>& annotation() const { return m_annotation; }
    virtual void setAnnotation(std::shared_ptr<MapAnnotation> annotation);
    QString reuseIdentifier() const { return m_reuseIdentifier; }

    // The tappable size, in points, centred on the point (plus centerOffset).
    QSizeF boundsSize() const { return m_bounds; }
    void setBoundsSize(const QSizeF& size);
    QPointF centerOffset() const { return m_centerOffset; }
    void setCenterOffset(const QPointF& offset);
    // Where the callout's tip sits relative to the top centre of the bounds.
    QPointF calloutOffset() const { return m_calloutOffset; }
    void setCalloutOffset(const QPointF& offset) { m_calloutOffset = offset; }
    bool canShowCallout() const { return m_canShowCallout; }
    void setCanShowCallout(bool can) { m_canShowCallout = can; }

    // The picture shown, with its pixels per point.
    QImage contents() const { return m_contents; }
    double contentsScale() const { return m_contentsScale; }
    void setContents(const QImage& image, double scale);
    // Removes the picture.
    void clearContents() { setContents(QImage(), m_contentsScale); }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);

    // The map the view is on (null while off a map).
    MapView* mapView() const;

    // Called by the map before the view is put on it (the map) or taken
    // off (null).
    virtual void willMoveToSuperview(QWidget* superview) {}

    // The size of the widget: the bounds, grown to hold the contents.
    QSizeF frameSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void geometryChangedInternally();
    bool hitsBounds(const QPointF& point) const;

    std::shared_ptr<MapAnnotation> m_annotation;
    QString m_reuseIdentifier;
    QSizeF m_bounds{23, 23};
    QPointF m_centerOffset;
    QPointF m_calloutOffset;
    bool m_canShowCallout = false;
    QImage m_contents;
    double m_contentsScale = 1.0;
    bool m_selected = false;
    bool m_pressed = false;
};
