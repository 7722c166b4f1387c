/*
 * Draws a slippy map and keeps annotation views, a callout, polylines and the user's position in
 * place over it. The view is held as a centre in the tiles' datum plus a zoom; callers'
 * coordinates pass through toTileDatum() on the way in and fromTileDatum() on the way out. Moves
 * by code, drag, wheel or pinch end in applyView(), which lays out the child views and repaints.
 * The delegate hears of region changes afterwards, through scheduleRegionDidChange(). Painting
 * asks the source for tiles, and each arriving tile causes another repaint.
 */
#include "platform/map/MapView.h"

#include "platform/location/LocationManager.h"
#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapProjection.h"
#include "platform/map/MapTileSource.h"
#include "platform/ui/UIAnimation.h"

#include <QDebug>
#include <QGestureEvent>
#include <QPinchGesture>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMapView, "plenvix.map")

// The bubble over a selected annotation: its title and subtitle.
class MapCalloutView : public QWidget {
public:
    explicit MapCalloutView(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Clicks on the bubble fall through to what lies beneath it, so it never blocks a pan or a
        // tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setTexts(const QString& title, const QString& subtitle)
    {
        m_title = title;
        m_subtitle = subtitle;
        QFont titleFont = font();
        titleFont.setPixelSize(15);
        titleFont.setBold(true);
        QFont subtitleFont = font();
        subtitleFont.setPixelSize(12);
        // The bubble's text is held within the map's width: on a map 320 wide, maxWidth is 304 and
        // the text gets at most 284 after the padding. Longer texts are cut with an ellipsis when
        // painted.
        const int maxWidth = parentWidget() ? parentWidget()->width() - 16 : 300;
        const int textWidth = std::min(maxWidth - 2 * Padding,
                                       std::max(QFontMetrics(titleFont).horizontalAdvance(m_title),
                                                QFontMetrics(subtitleFont).horizontalAdvance(m_subtitle)));
        int height = Padding * 2 + QFontMetrics(titleFont).height();
        if (!m_subtitle.isEmpty())
            height += QFontMetrics(subtitleFont).height() + 2;
        // The 4 extra points leave room for the outline and rounding, and short titles still get a
        // bubble 60 wide. The height includes the tip, so the widget's bottom edge is where the
        // tip points.
        resize(std::max(textWidth + 2 * Padding + 4, 60), height + Tip);
        update();
    }

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    static constexpr int Tip = 9;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset puts the one-point outline on whole pixels and inside the widget.
        const QRectF box(0.5, 0.5, width() - 1.0, height() - Tip - 1.0);
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        QPainterPath tip;
        const double cx = width() / 2.0;
        // The tip starts one point inside the box so that the two shapes overlap and unite into
        // one outline without a line between them.
        tip.moveTo(cx - Tip, box.bottom() - 1);
        tip.lineTo(cx, height() - 0.5);
        tip.lineTo(cx + Tip, box.bottom() - 1);
        tip.closeSubpath();
        path = path.united(tip);
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.setBrush(QColor(255, 255, 255, 245));
        painter.drawPath(path);

        QFont titleFont = font();
        titleFont.setPixelSize(15);
        titleFont.setBold(true);
        QFont subtitleFont = font();
        subtitleFont.setPixelSize(12);
        const QRect inner = box.toRect().adjusted(Padding, Padding - 2, -Padding, 0);
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        const QFontMetrics titleMetrics(titleFont);
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter,
                         titleMetrics.elidedText(m_title, Qt::ElideRight, inner.width()));
        if (!m_subtitle.isEmpty()) {
            painter.setFont(subtitleFont);
            painter.setPen(QColor(90, 90, 90));
            const QFontMetrics subMetrics(subtitleFont);
            painter.drawText(QRect(inner.left(), inner.top() + titleMetrics.height() + 2, inner.width(),
                                   subMetrics.height()),
                             Qt::AlignHCenter | Qt::AlignVCenter,
                             subMetrics.elidedText(m_subtitle, Qt::ElideRight, inner.width()));
        }
    }

private:
    static constexpr int Padding = 10;
    QString m_title;
    QString m_subtitle;
};

namespace {

// The standard view of an annotation: a red pin whose point is the spot.
class StandardPinView : public MapAnnotationView {
public:
    explicit StandardPinView(std::shared_ptr<MapAnnotation> annotation)
        : MapAnnotationView(std::move(annotation), QStringLiteral("MapView.standardPin"))
    {
        setCanShowCallout(true);
        const double scale = 2.0;
        // The picture is drawn in points at two pixels each: 32 by 80 pixels show as 16 by 40
        // points.
        QImage image(int(16 * scale), int(40 * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(QPen(QColor(120, 120, 120), 1.5));
        painter.drawLine(QPointF(8, 12), QPointF(8, 20));
        painter.setPen(QPen(QColor(150, 0, 0), 1));
        painter.setBrush(QColor(225, 30, 30));
        painter.drawEllipse(QPointF(8, 7), 6, 6);
        painter.end();
        setBoundsSize({16, 20});
        setContents(image, scale);
        setCenterOffset({0, -10});
        setCalloutOffset({0, 0});
    }
};

// Picks the smallest step whose lines lie at least 70 pixels apart. At zoom 10 a pixel is about
// 0.00137 degrees, so 0.05 gives 36 pixels and is passed over, while 0.1 gives 73 and is taken.
// When even 30 degrees is too narrow, the step is 45.
double graticuleStep(double degreesPerPixel)
{
    static const double steps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                   0.1,    0.2,    0.5,    1.0,   2.0,   5.0,   10.0, 20.0, 30.0};
    for (double step : steps) {
        if (step / degreesPerPixel >= 70.0)
            return step;
    }
    return 45.0;
}

QString degreeText(double value, double step)
{
    int decimals = 0;
    // Counts the decimals the step needs: 0.05 times 100 is the first whole number, so labels get
    // two. The tolerance absorbs the rounding of binary fractions, and five decimals is the limit.
    while (decimals < 5 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
        ++decimals;
    return QString::number(value, 'f', decimals) + QStringLiteral("°");
}

} // namespace

MapView::MapView(QWidget* parent)
    : QWidget(parent)
{
    init(new MapTileSource(this));
}

MapView::MapView(MapTileSource* tileSource, QWidget* parent)
    : QWidget(parent)
{
    // The view takes ownership of the source, which must not be deleted elsewhere. A null source
    // is allowed and leaves a map with only the graticule as its ground.
    if (tileSource)
        tileSource->setParent(this);
    init(tileSource);
}

MapView::~MapView()
{
    // The animation's handlers call back into this object, so it must not tick while the view is
    // being taken down.
    if (m_animation)
        m_animation->stop();
}

void MapView::init(MapTileSource* tileSource)
{
    m_tiles = tileSource;
    // The conversion is never empty: without a frame it returns its input, so callers need no
    // check before they use it.
    m_fromWgs84 = [](const MapCoordinate& c) { return c; };
    // Qt skips clearing the background, which obliges paintEvent() to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::WheelFocus);
    // This centre is in the datum of the tiles, not in the map's frame. Both readers and writers
    // of m_center have to keep to that.
    m_center = {35.0, 105.0};
    m_regionTimer = new QTimer(this);
    m_regionTimer->setSingleShot(true);
    // An interval of zero fires on the next turn of the event loop, so several changes made in one
    // go reach the delegate as one call.
    m_regionTimer->setInterval(0);
    connect(m_regionTimer, &QTimer::timeout, this, [this] {
        if (m_delegate)
            m_delegate->mapViewRegionDidChangeAnimated(this, m_regionChangeAnimated);
        m_regionChangeAnimated = false;
    });
    m_wheelTimer = new QTimer(this);
    m_wheelTimer->setSingleShot(true);
    // Each wheel step restarts this timer, so the delegate is told once the wheel has rested, not
    // at every notch.
    m_wheelTimer->setInterval(WheelSettleMs);
    connect(m_wheelTimer, &QTimer::timeout, this, [this] { scheduleRegionDidChange(false); });
    m_callout = new MapCalloutView(this);
    grabGesture(Qt::PinchGesture);
    // The repaint asks the source for its tiles again and now finds the new one in memory.
    if (m_tiles)
        connect(m_tiles, &MapTileSource::tileLoaded, this, [this] { update(); });
}

void MapView::setMapFrame(const QString& name, FrameConversion fromWgs84)
{
    m_frameName = name;
    // A null function stands for no shift. The centre is left alone, so the tiles stay where they
    // are while the annotations move to their places in the new frame.
    m_fromWgs84 = fromWgs84 ? std::move(fromWgs84) : [](const MapCoordinate& c) { return c; };
    layoutAllAnnotationViews();
    update();
}

MapCoordinate MapView::toTileDatum(const MapCoordinate& coordinate) const
{
    // Without tiles there is nothing to line up with: the frame is drawn
    // as it is.
    if (!m_tiles || !m_tiles->isEnabled())
        return coordinate;
    const QString datum = m_tiles->datum();
    // Frames are compared by name. A shift is applied only when the tiles are in WGS-84 and the
    // map's frame has another name; in every other case the coordinate passes unchanged.
    if (datum == m_frameName || datum != QStringLiteral("WGS-84"))
        return coordinate;
    // The known function leads from WGS-84 to the frame, so this direction is solved by iteration.
    // That calls the function several times for each point, which counts when many annotations or
    // long lines are laid out.
    return MapProjection::invert(m_fromWgs84, coordinate);
}

MapCoordinate MapView::fromTileDatum(const MapCoordinate& coordinate) const
{
    // These conditions must stay the same as in toTileDatum(), or a point converted to a
    // coordinate and back would land elsewhere.
    if (!m_tiles || !m_tiles->isEnabled())
        return coordinate;
    const QString datum = m_tiles->datum();
    if (datum == m_frameName || datum != QStringLiteral("WGS-84"))
        return coordinate;
    return m_fromWgs84(coordinate);
}

QPointF MapView::tileWorldPixel(const MapCoordinate& tileDatum) const
{
    return MapProjection::worldPixel(tileDatum, m_zoom);
}

QPointF MapView::centerWorldPixel() const
{
    return tileWorldPixel(m_center);
}

QPointF MapView::convertCoordinateToPoint(const MapCoordinate& coordinate) const
{
    const QPointF world = tileWorldPixel(toTileDatum(coordinate));
    // World pixels are shifted so that the map's centre falls in the middle of the widget: on 400
    // by 300 it lies at (200, 150).
    return world - centerWorldPixel() + QPointF(width() / 2.0, height() / 2.0);
}

MapCoordinate MapView::convertPointToCoordinate(const QPointF& point) const
{
    const QPointF world = centerWorldPixel() + point - QPointF(width() / 2.0, height() / 2.0);
    return fromTileDatum(MapProjection::coordinateAt(world, m_zoom));
}

MapRegion MapView::region() const
{
    const QPointF center = centerWorldPixel();
    const double halfHeight = height() / 2.0;
    // Degrees of latitude grow taller towards the poles, so the span is measured between the top
    // and bottom edges. Longitude is linear and follows from the width alone. Both spans are taken
    // in the tiles' datum; only the centre is converted.
    const MapCoordinate top = MapProjection::coordinateAt(center - QPointF(0, halfHeight), m_zoom);
    const MapCoordinate bottom = MapProjection::coordinateAt(center + QPointF(0, halfHeight), m_zoom);
    MapRegion region;
    region.center = fromTileDatum(m_center);
    region.span.longitudeDelta = width() * 360.0 / MapProjection::worldSize(m_zoom);
    region.span.latitudeDelta = top.latitude - bottom.latitude;
    return region;
}

double MapView::fittedZoom(const MapRegion& region) const
{
    // Before layout the widget can have no size; at least 1 keeps the logarithms finite.
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    double zoom = MaxZoom;
    if (region.span.longitudeDelta > 0)
        zoom = std::min(zoom, std::log2(360.0 * w / (MapProjection::TileSize * region.span.longitudeDelta)));
    if (region.span.latitudeDelta > 0) {
        const MapCoordinate c = toTileDatum(region.center);
        const double north = std::min(MapProjection::MaxLatitude, c.latitude + region.span.latitudeDelta / 2);
        const double south = std::max(-MapProjection::MaxLatitude, c.latitude - region.span.latitudeDelta / 2);
        // This is the region's height in pixels at zoom 0. It doubles with each level, so log2(h /
        // dy) is the level at which it fills the widget.
        const double dy = MapProjection::worldPixel({south, 0}, 0).y() - MapProjection::worldPixel({north, 0}, 0).y();
        if (dy > 0)
            zoom = std::min(zoom, std::log2(h / dy));
    }
    return std::clamp(zoom, MinZoom, MaxZoom);
}

MapRegion MapView::regionThatFits(const MapRegion& region) const
{
    // Works out what setRegion() would show, without moving the map. The spans come from the
    // fitted zoom, so the side that did not limit the zoom comes back wider than requested.
    const double zoom = fittedZoom(region);
    const MapCoordinate tileCenter = toTileDatum(region.center);
    const QPointF center = MapProjection::worldPixel(tileCenter, zoom);
    const double halfHeight = std::max(1, height()) / 2.0;
    const MapCoordinate top = MapProjection::coordinateAt(center - QPointF(0, halfHeight), zoom);
    const MapCoordinate bottom = MapProjection::coordinateAt(center + QPointF(0, halfHeight), zoom);
    MapRegion fitted;
    fitted.center = region.center;
    fitted.span.longitudeDelta = std::max(1, width()) * 360.0 / MapProjection::worldSize(zoom);
    fitted.span.latitudeDelta = top.latitude - bottom.latitude;
    return fitted;
}

void MapView::setRegion(const MapRegion& region, bool animated)
{
    // Until the first paint the widget's size may still change, and the zoom fitted to it would be
    // wrong. The region is kept so that resizeEvent() and showEvent() can fit it again; the first
    // paint or a press on the map lets it go.
    if (isVisible() && m_painted)
        m_pendingRegion.reset();
    else
        m_pendingRegion = region;
    moveTo(toTileDatum(region.center), fittedZoom(region), animated);
}

MapCoordinate MapView::centerCoordinate() const
{
    return fromTileDatum(m_center);
}

void MapView::setCenterCoordinate(const MapCoordinate& center, bool animated)
{
    // A centre set later overrides a region still waiting for the layout, which would otherwise
    // replace it at the next resize.
    m_pendingRegion.reset();
    moveTo(toTileDatum(center), m_zoom, animated);
}

void MapView::setZoomLevel(double zoom, bool animated)
{
    // The stored centre is already in the tiles' datum and goes in without conversion.
    moveTo(m_center, std::clamp(zoom, MinZoom, MaxZoom), animated);
}

void MapView::moveTo(const MapCoordinate& tileCenter, double zoom, bool animated)
{
    if (m_animation) {
        // A glide still running has to end first, or its next tick would overwrite the new view.
        m_animation->stop();
        delete m_animation;
    }
    // A hidden map jumps straight to the target. The delegate still gets the flag as the caller
    // gave it.
    if (!animated || !UIAnimation::areAnimationsEnabled() || !isVisible()) {
        applyView(tileCenter, zoom);
        scheduleRegionDidChange(animated);
        return;
    }
    // Glide in world pixels of the start zoom, zooming along.
    const MapCoordinate fromCenter = m_center;
    const double fromZoom = m_zoom;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(AnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        // Centre and zoom follow t in step: from latitude 10 and zoom 4 to latitude 20 and zoom 8,
        // t = 0.5 gives 15 and 6.
        const double t = value.toDouble();
        const MapCoordinate c{fromCenter.latitude + (tileCenter.latitude - fromCenter.latitude) * t,
                              fromCenter.longitude + (tileCenter.longitude - fromCenter.longitude) * t};
        applyView(c, fromZoom + (zoom - fromZoom) * t);
    });
    connect(animation, &QVariantAnimation::finished, this, [=, this] {
        // The exact target is set once more at the end, and only then is the delegate told, so the
        // steps in between go unreported.
        applyView(tileCenter, zoom);
        scheduleRegionDidChange(true);
        // The animation is still emitting its own signal here, so it cannot be deleted directly.
        animation->deleteLater();
    });
    m_animation = animation;
    animation->start();
}

void MapView::applyView(const MapCoordinate& tileCenter, double zoom)
{
    // After init() this is the one place that changes centre and zoom, so their limits hold for
    // every caller. Longitudes wrap into -180 to 180: 190 becomes -170. Nothing is reported from
    // here; callers schedule that themselves when a movement is complete.
    m_center = {std::clamp(tileCenter.latitude, -MapProjection::MaxLatitude, MapProjection::MaxLatitude),
                std::remainder(tileCenter.longitude, 360.0)};
    m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
    layoutAllAnnotationViews();
    update();
}

void MapView::scheduleRegionDidChange(bool animated)
{
    // Once one of the merged changes was animated, the single report says so. The flag is cleared
    // when the timer fires.
    m_regionChangeAnimated = m_regionChangeAnimated || animated;
    m_regionTimer->start();
}

// --- the user location ---

void MapView::setShowsUserLocation(bool shows)
{
    if (shows == m_showsUserLocation)
        return;
    m_showsUserLocation = shows;
    if (shows) {
        m_locationManager = new LocationManager(this);
        connect(m_locationManager, &LocationManager::locationUpdated, this,
                [this](const LocationFix& fix) { setUserLocationFix(fix); });
        connect(m_locationManager, &LocationManager::locationFailed, this, [](const QString& reason) {
            qCInfo(lcMapView).noquote() << "MapView: no user location:" << reason;
        });
        m_locationManager->startUpdatingLocation();
    } else if (m_locationManager) {
        // The signals are cut before the updates stop, so a late fix cannot bring back the
        // position that is cleared below.
        m_locationManager->disconnect(this);
        m_locationManager->stopUpdatingLocation();
        m_locationManager->deleteLater();
        m_locationManager = nullptr;
        m_userLocation.reset();
        update();
    }
}

void MapView::setUserLocationFix(const LocationFix& fix)
{
    // Fixes arrive in WGS-84 and are stored in the map's frame, whatever the tiles use, so that
    // the delegate gets the same kind of coordinate as the annotations have.
    m_userLocation = m_fromWgs84({fix.latitude, fix.longitude});
    m_userAccuracy = fix.horizontalAccuracy;
    update();
    if (m_delegate)
        m_delegate->mapViewDidUpdateUserLocation(this, *m_userLocation);
}

// --- annotations ---

const MapView::Entry* MapView::entryOf(const MapAnnotation* annotation) const
{
    // Annotations are matched by object, not by position or title. The pointer returned leads into
    // the list and is good only until entries are added or removed.
    for (const Entry& entry : m_entries) {
        if (entry.annotation.get() == annotation)
            return &entry;
    }
    return nullptr;
}

MapAnnotationView* MapView::makeView(const std::shared_ptr<MapAnnotation>& annotation)
{
    // The delegate may return a new view, one from the reuse queue or null; null gives the
    // standard pin. A reused view may still carry its former annotation, which is replaced below.
    MapAnnotationView* view = m_delegate ? m_delegate->mapViewViewForAnnotation(this, annotation) : nullptr;
    if (!view)
        view = new StandardPinView(annotation);
    else if (view->annotation() != annotation)
        view->setAnnotation(annotation);
    // Out of the reuse queue if it came from there.
    for (auto& queue : m_reusable)
        queue.removeAll(QPointer<MapAnnotationView>(view));
    view->willMoveToSuperview(this);
    view->setParent(this);
    layoutAnnotationView(view);
    // setParent() hides a widget that changes its parent, so show() has to come after it.
    view->show();
    // A child added later is stacked on top and would cover the bubble.
    m_callout->raise();
    return view;
}

void MapView::addAnnotation(const std::shared_ptr<MapAnnotation>& annotation)
{
    // Null and annotations already on the map are ignored, so each has one entry. Removal relies
    // on this and stops at the first match.
    if (!annotation || entryOf(annotation.get()))
        return;
    m_entries.append(Entry{annotation, nullptr});
    MapAnnotationView* view = makeView(annotation);
    // The entry is searched for again because the delegate runs inside makeView() and could change
    // the list; a reference taken before the call might then be invalid.
    for (Entry& entry : m_entries) {
        if (entry.annotation == annotation)
            entry.view = view;
    }
}

void MapView::addAnnotations(const QList<std::shared_ptr<MapAnnotation>>& annotations)
{
    for (const auto& annotation : annotations)
        addAnnotation(annotation);
}

void MapView::takeView(MapAnnotationView* view)
{
    if (!view)
        return;
    // The view stays a hidden child of the map while it waits for reuse, so it is still destroyed
    // with the map.
    view->willMoveToSuperview(nullptr);
    view->hide();
    view->setSelected(false);
    const QString identifier = view->reuseIdentifier();
    // A view without an identifier could never be asked for again.
    if (identifier.isEmpty()) {
        view->deleteLater();
        return;
    }
    auto& queue = m_reusable[identifier];
    queue.append(view);
    // A handful of spare views is enough; the rest go.
    while (queue.size() > 32) {
        // The oldest spares go first, while dequeuing takes the newest. The pointer is null if the
        // view was destroyed in the meantime.
        if (QPointer<MapAnnotationView> spare = queue.takeFirst())
            spare->deleteLater();
    }
}

void MapView::removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation)
{
    removeAnnotations({annotation});
}

void MapView::removeAnnotations(const QList<std::shared_ptr<MapAnnotation>>& annotations)
{
    for (const auto& annotation : annotations) {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].annotation != annotation)
                continue;
            // Deselecting comes before the entry is removed, because deselectAnnotation() finds
            // the view to reset through that entry.
            if (m_selected == annotation)
                deselectAnnotation(annotation, false);
            MapAnnotationView* view = m_entries[i].view;
            m_entries.removeAt(i);
            takeView(view);
            break;
        }
    }
}

QList<std::shared_ptr<MapAnnotation>> MapView::annotations() const
{
    QList<std::shared_ptr<MapAnnotation>> list;
    list.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        list.append(entry.annotation);
    return list;
}

MapAnnotationView* MapView::viewForAnnotation(const std::shared_ptr<MapAnnotation>& annotation) const
{
    const Entry* entry = entryOf(annotation.get());
    return entry ? entry->view.data() : nullptr;
}

MapAnnotationView* MapView::dequeueReusableAnnotationViewWithIdentifier(const QString& identifier)
{
    auto it = m_reusable.find(identifier);
    if (it == m_reusable.end())
        return nullptr;
    while (!it->isEmpty()) {
        // Views destroyed while they waited are null here; they are dropped and the search goes on
        // to the next.
        if (QPointer<MapAnnotationView> view = it->takeLast())
            return view;
    }
    return nullptr;
}

void MapView::layoutAnnotationView(MapAnnotationView* view)
{
    if (!view || !view->annotation())
        return;
    const QSizeF size = view->frameSize();
    const QPointF point = convertCoordinateToPoint(view->annotation()->coordinate()) + view->centerOffset();
    // The widget is centred on the point plus its offset: a view of 16 by 40 with offset (0, -10)
    // at (200, 150) gets its top left corner at (192, 120). The callout hangs on the same point
    // and follows if this view is the selected one.
    view->setGeometry(QRectF(point - QPointF(size.width(), size.height()) / 2.0, size).toRect());
    if (m_selected == view->annotation())
        layoutCallout();
}

void MapView::layoutAllAnnotationViews()
{
    for (const Entry& entry : m_entries)
        layoutAnnotationView(entry.view);
    layoutCallout();
}

void MapView::selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated)
{
    const Entry* entry = entryOf(annotation.get());
    if (!entry)
        return;
    // A second tap on the selected annotation changes nothing and sends no further call to the
    // delegate.
    if (m_selected == annotation)
        return;
    if (m_selected)
        deselectAnnotation(m_selected, animated);
    m_selected = annotation;
    MapAnnotationView* view = entry->view;
    if (view) {
        view->setSelected(true, animated);
        // Overlapping neighbours would otherwise cover the selected view. The callout is raised
        // after it and so stays above both.
        view->raise();
    }
    if (view && view->canShowCallout() && !annotation->title().isEmpty()) {
        // setTexts() fixes the bubble's size, which layoutCallout() needs to centre it and set its
        // height, so this order matters.
        m_callout->setTexts(annotation->title(), annotation->subtitle());
        layoutCallout();
        m_callout->show();
        m_callout->raise();
    }
    if (m_delegate && view)
        m_delegate->mapViewDidSelectAnnotationView(this, view);
}

void MapView::deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated)
{
    if (!annotation || m_selected != annotation)
        return;
    // The selection is cleared before the delegate is called, so selectedAnnotations() is already
    // empty if it asks.
    m_selected.reset();
    m_callout->hide();
    const Entry* entry = entryOf(annotation.get());
    MapAnnotationView* view = entry ? entry->view.data() : nullptr;
    if (view)
        view->setSelected(false, animated);
    if (m_delegate && view)
        m_delegate->mapViewDidDeselectAnnotationView(this, view);
}

QList<std::shared_ptr<MapAnnotation>> MapView::selectedAnnotations() const
{
    if (m_selected)
        return {m_selected};
    return {};
}

QWidget* MapView::calloutView() const
{
    // isHidden() looks at the bubble's own state, so an open callout is also returned while the
    // map itself is not on screen.
    return m_callout->isHidden() ? nullptr : m_callout;
}

void MapView::layoutCallout()
{
    if (!m_selected)
        return;
    const Entry* entry = entryOf(m_selected.get());
    if (!entry || !entry->view)
        return;
    MapAnnotationView* view = entry->view;
    // The anchor is the top centre of the bounds, not of the picture: for a point at y 150, offset
    // -10 and bounds 20 high, it lies at y 130 before the callout offset.
    const QPointF anchor = convertCoordinateToPoint(m_selected->coordinate()) + view->centerOffset()
        - QPointF(0, view->boundsSize().height() / 2.0) + view->calloutOffset();
    int x = int(std::lround(anchor.x() - m_callout->width() / 2.0));
    // The bubble keeps 4 points from the map's sides. The inner max keeps the upper limit from
    // falling below 4 when the bubble is wider than the map, which std::clamp does not allow.
    x = std::clamp(x, 4, std::max(4, width() - m_callout->width() - 4));
    m_callout->move(x, int(std::lround(anchor.y())) - m_callout->height());
}

// --- overlays ---

void MapView::addOverlay(const std::shared_ptr<MapPolyline>& overlay)
{
    // Adding the same line object twice would draw it twice, so the second is ignored.
    if (overlay && !m_overlays.contains(overlay)) {
        m_overlays.append(overlay);
        update();
    }
}

void MapView::removeOverlay(const std::shared_ptr<MapPolyline>& overlay)
{
    m_overlays.removeAll(overlay);
    update();
}

void MapView::removeOverlays(const QList<std::shared_ptr<MapPolyline>>& overlays)
{
    for (const auto& overlay : overlays)
        m_overlays.removeAll(overlay);
    update();
}

// --- drawing ---

void MapView::paintEvent(QPaintEvent*)
{
    // From the first paint on, the size counts as settled, so a later resize keeps the centre and
    // zoom instead of fitting the old region again.
    m_painted = true;
    m_pendingRegion.reset();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF2, 0xEF, 0xE9));
    // The graticule goes under the tiles and so shows where they are missing. Lines and the
    // position dot follow on top; annotation views are child widgets and appear above all of it.
    paintGraticule(painter);
    paintTiles(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlays(painter);
    paintUserLocation(painter);
    paintAttribution(painter);
}

void MapView::paintTiles(QPainter& painter)
{
    m_lastPaintedTiles = 0;
    m_lastMissingTiles = 0;
    if (!m_tiles || !m_tiles->isEnabled())
        return;
    // Tiles of the level that is sharp on this screen, drawn scaled.
    const double ratio = std::max(1.0, devicePixelRatioF());
    // On a screen with ratio 2 at zoom 10 this picks level 11, and scale 0.5 draws its tiles 128
    // points wide, one image pixel to one screen pixel. Fractional zooms round to the nearest
    // level and stretch or shrink it. Past the deepest level the tiles are enlarged.
    const int tileZoom = std::clamp(int(std::lround(m_zoom + std::log2(ratio))), 0, MapTileSource::MaxZoom);
    const double scale = std::exp2(m_zoom - tileZoom);
    const double tileSize = MapProjection::TileSize * scale;
    const QPointF origin = centerWorldPixel() - QPointF(width() / 2.0, height() / 2.0);
    const int count = 1 << tileZoom;
    // Columns may run below 0 or past the last one, since the world repeats sideways; rows stop at
    // its top and bottom edges.
    const int firstX = int(std::floor(origin.x() / tileSize));
    const int lastX = int(std::floor((origin.x() + width()) / tileSize));
    const int firstY = std::max(0, int(std::floor(origin.y() / tileSize)));
    const int lastY = std::min(count - 1, int(std::floor((origin.y() + height()) / tileSize)));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            // The remainder of a negative number is negative in C++, hence the second step: with 4
            // columns, -1 becomes 3.
            const int wrapped = ((tx % count) + count) % count;
            // Asking is also what starts the download, so only tiles that come into view are
            // fetched. A null image leaves the ground visible until the tile arrives.
            const QImage image = m_tiles->tile({tileZoom, wrapped, ty});
            const QRectF target(tx * tileSize - origin.x(), ty * tileSize - origin.y(), tileSize, tileSize);
            if (image.isNull()) {
                ++m_lastMissingTiles;
                continue;
            }
            // The tile reaches half a point into its neighbours to hide thin seams where edges
            // fall between pixels.
            painter.drawImage(target.adjusted(0, 0, 0.5, 0.5), image);
            ++m_lastPaintedTiles;
        }
    }
}

void MapView::paintGraticule(QPainter& painter)
{
    // Lines of the map's frame, so their labels read like the coordinates
    // the screens show.
    const MapCoordinate topLeft = convertPointToCoordinate(QPointF(0, 0));
    const MapCoordinate bottomRight = convertPointToCoordinate(QPointF(width(), height()));
    const MapCoordinate middle = centerCoordinate();
    const double degreesPerPixel = 360.0 / MapProjection::worldSize(m_zoom);
    const double step = graticuleStep(degreesPerPixel);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    const QPen line(QColor(0xD6, 0xD1, 0xC7), 1);
    const QColor label(0xA0, 0x9A, 0x8E);
    // Starts at the first multiple of the step inside the view: from 103.27 with step 0.5 that is
    // 103.5. Lines therefore stay on round values while the map moves.
    for (double lon = std::ceil(topLeft.longitude / step) * step; lon <= bottomRight.longitude; lon += step) {
        const double x = convertCoordinateToPoint({middle.latitude, lon}).x();
        painter.setPen(line);
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.setPen(label);
        painter.drawText(QPointF(x + 3, height() - 4), degreeText(lon, step));
    }
    for (double lat = std::ceil(bottomRight.latitude / step) * step; lat <= topLeft.latitude; lat += step) {
        // Parallels are not evenly spaced on the map, so each is projected on its own.
        const double y = convertCoordinateToPoint({lat, middle.longitude}).y();
        painter.setPen(line);
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(label);
        painter.drawText(QPointF(3, y - 3), degreeText(lat, step));
    }
}

void MapView::paintOverlays(QPainter& painter)
{
    for (const auto& overlay : m_overlays) {
        if (!m_delegate)
            break;
        // The delegate is asked for the style at every paint, so a change of colour or width needs
        // only a repaint. Without a delegate or a style, nothing is drawn.
        const std::optional<MapPolylineRenderer> renderer = m_delegate->mapViewRendererForOverlay(this, overlay);
        if (!renderer || overlay->points().size() < 2)
            continue;
        QPolygonF polygon;
        for (const MapCoordinate& point : overlay->points())
            polygon.append(convertCoordinateToPoint(point));
        QPen pen(renderer->strokeColor, renderer->lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polygon);
    }
}

void MapView::paintUserLocation(QPainter& painter)
{
    if (!m_showsUserLocation || !m_userLocation)
        return;
    const QPointF point = convertCoordinateToPoint(*m_userLocation);
    if (m_userAccuracy > 0) {
        // The length of a pixel shrinks with the cosine of the latitude. On the equator at zoom 10
        // it is about 153 metres, so an accuracy of 3000 metres draws a circle of nearly 20
        // points.
        const double metresPerPixel = 40075016.686 * std::cos(m_userLocation->latitude * M_PI / 180.0)
            / MapProjection::worldSize(m_zoom);
        const double radius = m_userAccuracy / metresPerPixel;
        // A circle barely larger than the dot adds nothing, and one many times the size of the map
        // would only tint it.
        if (radius > 12 && radius < 4 * std::max(width(), height())) {
            painter.setPen(QPen(QColor(0, 122, 255, 90), 1));
            painter.setBrush(QColor(0, 122, 255, 30));
            painter.drawEllipse(point, radius, radius);
        }
    }
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0, 122, 255));
    painter.drawEllipse(point, 7.5, 7.5);
}

void MapView::paintAttribution(QPainter& painter)
{
    if (!m_tiles || !m_tiles->isEnabled() || m_tiles->attribution().isEmpty())
        return;
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = m_tiles->attribution();
    // The box takes the text's size plus a margin and sits in the lower right corner. It is
    // painted last so that no line or tile covers the credit.
    const QRect box(width() - metrics.horizontalAdvance(text) - 8, height() - metrics.height() - 2,
                    metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
    painter.fillRect(box, QColor(255, 255, 255, 190));
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(box, Qt::AlignCenter, text);
}

// --- input ---

void MapView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A region set before the layout is fitted to the new size. Otherwise centre and zoom stay,
    // and the map shows more or less around the same centre.
    if (m_pendingRegion)
        applyView(toTileDatum(m_pendingRegion->center), fittedZoom(*m_pendingRegion));
    // Points are measured from the middle of the widget, so every child view shifts with a new
    // size.
    layoutAllAnnotationViews();
    scheduleRegionDidChange(false);
}

void MapView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_pendingRegion)
        applyView(toTileDatum(m_pendingRegion->center), fittedZoom(*m_pendingRegion));
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    m_pendingRegion.reset();
    if (event->button() != Qt::LeftButton)
        return;
    if (m_animation) {
        // A press catches a gliding map where it is, so the drag starts from what the user sees.
        m_animation->stop();
        delete m_animation;
    }
    m_pressed = true;
    m_panning = false;
    m_pressPoint = event->position();
    // Each move is measured from this centre and the press point, not from the previous event, so
    // rounding does not add up during a drag.
    m_pressWorldCenter = centerWorldPixel();
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF delta = event->position() - m_pressPoint;
    // Less than 4 points is taken as a trembling tap. Once panning has begun, the limit no longer
    // applies, so the map can return to its start.
    if (!m_panning && std::hypot(delta.x(), delta.y()) < 4.0)
        return;
    m_panning = true;
    // The centre moves against the pointer: dragging 30 to the right takes it from x 1000 to 970.
    applyView(MapProjection::coordinateAt(m_pressWorldCenter - delta, m_zoom), m_zoom);
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    // The second press of a double click arrives as a double-click event and leaves m_pressed
    // false, so the release after it ends here.
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_panning) {
        m_panning = false;
        scheduleRegionDidChange(false);
        // The end of a drag is not a tap and leaves the callout open.
        return;
    }
    // A tap on the map itself closes the callout.
    if (m_selected)
        deselectAnnotation(m_selected, true);
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Zoom in one level about the tapped point.
    const MapCoordinate tapped = MapProjection::coordinateAt(
        centerWorldPixel() + event->position() - QPointF(width() / 2.0, height() / 2.0), m_zoom);
    const double zoom = std::min(MaxZoom, m_zoom + 1.0);
    const QPointF tappedWorld = MapProjection::worldPixel(tapped, zoom);
    // The tapped place keeps its spot on the screen. For a tap 100 points right of the middle,
    // zooming in one level moves the centre 50 of the old pixels towards it.
    const QPointF center = tappedWorld - (event->position() - QPointF(width() / 2.0, height() / 2.0));
    moveTo(MapProjection::coordinateAt(center, zoom), zoom, true);
}

void MapView::wheelEvent(QWheelEvent* event)
{
    // One notch of a common wheel is 120 units and changes the zoom by half a level. Finer devices
    // send fractions, which count in proportion.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const QPointF offset = event->position() - QPointF(width() / 2.0, height() / 2.0);
    const MapCoordinate under = MapProjection::coordinateAt(centerWorldPixel() + offset, m_zoom);
    const double zoom = std::clamp(m_zoom + steps * 0.5, MinZoom, MaxZoom);
    // The place under the pointer stays there. The zoom is clamped before this step, so at either
    // limit the map does not drift.
    const QPointF center = MapProjection::worldPixel(under, zoom) - offset;
    applyView(MapProjection::coordinateAt(center, zoom), zoom);
    m_wheelTimer->start();
    event->accept();
}

bool MapView::event(QEvent* event)
{
    if (event->type() != QEvent::Gesture)
        return QWidget::event(event);
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
    // Other gestures are left to the base class; only a pinch is handled and accepted here.
    if (!pinch)
        return QWidget::event(event);
    m_pendingRegion.reset();
    // The factor is relative to the last pinch event, so its logarithm is added to the current
    // zoom: a factor of 2 is one level in. Zero has no logarithm and is skipped.
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0) {
        // Zoom about the fingers' centre point.
        const QPointF offset = mapFromGlobal(pinch->centerPoint()) - QPointF(width() / 2.0, height() / 2.0);
        const MapCoordinate under = MapProjection::coordinateAt(centerWorldPixel() + offset, m_zoom);
        const double zoom = std::clamp(m_zoom + std::log2(pinch->scaleFactor()), MinZoom, MaxZoom);
        applyView(MapProjection::coordinateAt(MapProjection::worldPixel(under, zoom) - offset, zoom), zoom);
    }
    // The steps of a pinch go unreported; the delegate is told once, when the fingers lift or the
    // gesture is cancelled.
    if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
        scheduleRegionDidChange(false);
    gestures->accept(pinch);
    return true;
}
