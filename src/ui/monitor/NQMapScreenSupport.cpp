/*
 * Builds the parts the map screens share: a map set up for GCJ-02 coordinates, two ways of
 * centring it, and a button floating in its corner. Conversion from WGS-84 goes through
 * mapCoordinateOfWgs84, which the map also receives as its frame converter, so both use the same
 * frame. Ownership follows Qt parents, from the screen's widget to the map, its button and the
 * button's CornerKeeper.
 */
#include "ui/monitor/NQMapScreenSupport.h"

#include "platform/map/MapProjection.h"
#include "platform/map/MapView.h"
#include "radio/NQWGS84TOGCJ02.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keeps the button in the map's lower right corner.
class CornerKeeper : public QObject {
public:
    CornerKeeper(QWidget* button, QWidget* map)
        : QObject(button)
        , m_button(button)
    {
        map->installEventFilter(this);
        place(map);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            place(static_cast<QWidget*>(watched));
        // False lets the map handle the resize itself as well.
        return false;
    }

private:
    void place(QWidget* map)
    {
        // A 40-pixel button in a 400 by 600 map lands at (348, 544).
        m_button->move(map->width() - m_button->width() - 12, map->height() - m_button->height() - 16);
        m_button->raise();
    }
    QWidget* m_button;
};

QIcon locationArrowIcon()
{
    QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the path below is in points: 56 pixels at ratio 2 make the 28 points
    // of the button's icon size.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(21, 7);
    arrow.lineTo(7, 13.5);
    arrow.lineTo(14, 14.5);
    arrow.lineTo(15, 21);
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor(0, 122, 255));
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

namespace NQMapScreenSupport {

MapCoordinate mapCoordinateOfWgs84(double latitude, double longitude)
{
    const NQCoordinate2D gcj = NQWGS84TOGCJ02::transformFromWGSToGCJ({latitude, longitude});
    return {gcj.latitude, gcj.longitude};
}

MapView* makeMapView(QWidget* parent)
{
    auto* map = new MapView(parent);
    map->setMapFrame(QStringLiteral("GCJ-02"),
                     [](const MapCoordinate& wgs) { return mapCoordinateOfWgs84(wgs.latitude, wgs.longitude); });
    // Until the first fix the map shows the country the frame is made for.
    map->setRegion({{35.0, 105.0}, {40.0, 40.0}}, false);
    return map;
}

void firstCenter(MapView* map, const MapCoordinate& location)
{
    MapRegion region = map->regionThatFits(
        MapProjection::regionWithDistance(location, FirstCenterMetres, FirstCenterMetres));
    // The span computed from the distance is replaced here, so the zoom asked for is set by
    // FirstCenterSpan, not by FirstCenterMetres.
    region.span = {FirstCenterSpan, FirstCenterSpan};
    map->setRegion(region, true);
}

void center(MapView* map, const MapCoordinate& location)
{
    // Starts from the current region, so the zoom is kept unless regionThatFits adjusts it.
    MapRegion region = map->region();
    region.center = location;
    map->setRegion(map->regionThatFits(region), true);
}

QAbstractButton* addCenteringButton(MapView* map, std::function<void()> action)
{
    auto* button = new QToolButton(map);
    button->setObjectName(QStringLiteral("centerButton"));
    button->setFixedSize(40, 40);
    button->setIcon(locationArrowIcon());
    button->setIconSize(QSize(28, 28));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,235); border: 1px solid "
                                         "rgba(0,0,0,40); border-radius: 8px; }"
                                         "QToolButton:pressed { background: rgb(225,225,225); }"));
    // The action must not be empty, since calling an empty std::function throws.
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
    // Created after setFixedSize, because its constructor already places the button by its size.
    new CornerKeeper(button, map);
    return button;
}

QWidget* makeMapScreenView(MapView** map)
{
    // Has no parent, so the caller must take ownership; the map handed out is its child and is
    // deleted with it.
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    *map = makeMapView(view);
    column->addWidget(*map);
    return view;
}

} // namespace NQMapScreenSupport
