/*
 * Draws an annotation's picture in the middle of a widget and turns a click on its bounds into a
 * selection on the map. Changes of geometry or annotation ask the parent MapView to place the
 * widget again, because the position depends on the map's projection; off a map, a geometry change
 * only resizes the widget. The map is looked up through the parent widget each time, so no pointer
 * to it is kept here.
 */
#include "platform/map/MapAnnotationView.h"

#include "platform/map/MapView.h"

#include <QMouseEvent>
#include <QPainter>

MapAnnotationView::MapAnnotationView(std::shared_ptr<MapAnnotation> annotation, const QString& reuseIdentifier)
    : m_annotation(std::move(annotation))
    , m_reuseIdentifier(reuseIdentifier)
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(frameSize().toSize());
}

MapAnnotationView::~MapAnnotationView() = default;

void MapAnnotationView::setAnnotation(std::shared_ptr<MapAnnotation> annotation)
{
    m_annotation = std::move(annotation);
    // The new annotation may lie elsewhere, so the map moves the view at once.
    if (MapView* map = mapView())
        map->layoutAnnotationView(this);
}

void MapAnnotationView::setBoundsSize(const QSizeF& size)
{
    m_bounds = size;
    geometryChangedInternally();
}

void MapAnnotationView::setCenterOffset(const QPointF& offset)
{
    m_centerOffset = offset;
    geometryChangedInternally();
}

void MapAnnotationView::setContents(const QImage& image, double scale)
{
    m_contents = image;
    // frameSize() and paintEvent() divide by the scale, so zero or less becomes 1.
    m_contentsScale = scale > 0 ? scale : 1.0;
    geometryChangedInternally();
    update();
}

QSizeF MapAnnotationView::frameSize() const
{
    const QSizeF image = m_contents.isNull() ? QSizeF() : QSizeF(m_contents.size()) / m_contentsScale;
    // Each axis takes the larger of the two: bounds of 23 by 23 and a picture of 60 by 20 pixels
    // at scale 2 (30 by 10 points) give 30 by 23.
    return {std::max(m_bounds.width(), image.width()), std::max(m_bounds.height(), image.height())};
}

void MapAnnotationView::geometryChangedInternally()
{
    if (MapView* map = mapView())
        map->layoutAnnotationView(this);
    else
        resize(frameSize().toSize());
}

MapView* MapAnnotationView::mapView() const
{
    return qobject_cast<MapView*>(parentWidget());
}

void MapAnnotationView::setSelected(bool selected, bool)
{
    m_selected = selected;
}

void MapAnnotationView::paintEvent(QPaintEvent*)
{
    if (m_contents.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(m_contents.size()) / m_contentsScale;
    const QRectF target(QPointF(width() - size.width(), height() - size.height()) / 2.0, size);
    painter.drawImage(target, m_contents);
}

bool MapAnnotationView::hitsBounds(const QPointF& point) const
{
    // The bounds sit in the middle of the widget: 23 wide in a widget of 30, they start at x 3.5.
    const QRectF bounds(QPointF(width() - m_bounds.width(), height() - m_bounds.height()) / 2.0, m_bounds);
    return bounds.contains(point);
}

void MapAnnotationView::mousePressEvent(QMouseEvent* event)
{
    // Only the bounds take taps; the rest of a large picture lets them
    // through to the map.
    if (event->button() != Qt::LeftButton || !hitsBounds(event->position())) {
        event->ignore();
        return;
    }
    // A release counts only after a press that this view accepted.
    m_pressed = true;
    event->accept();
}

void MapAnnotationView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    // Letting go outside the bounds drops the tap.
    if (hitsBounds(event->position()))
        if (MapView* map = mapView())
            map->selectAnnotation(m_annotation, true);
}
