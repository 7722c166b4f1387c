// The map canvas: point and coordinate conversion across a datum shift,
// fitted regions, tiles from a tile server on loopback (and from the disk
// cache once that server fails), drawing without tiles, and the long press.
#include "platform/map/LongPressGestureRecognizer.h"
#include "platform/map/MapAnnotationView.h"
#include "platform/map/MapProjection.h"
#include "platform/map/MapTileSource.h"
#include "platform/map/MapView.h"
#include "platform/ui/Screenshot.h"

#include "LoopbackHttpServer.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <cmath>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A datum shift of a few hundred metres that varies across the map, as
// the frames of national map services do.
MapCoordinate shiftedFrame(const MapCoordinate& wgs)
{
    // Each offset depends on the other coordinate, so the way back is not a plain subtraction of a
    // constant. At 0,0 the shift is 0.0021 degrees of latitude and 0.0048 + 0.0003 = 0.0051 of
    // longitude.
    return {wgs.latitude + 0.0021 + 0.0004 * std::sin(wgs.longitude * 0.7),
            wgs.longitude + 0.0048 + 0.0003 * std::cos(wgs.latitude * 1.3)};
}

// One tile of a single colour, encoded in memory. PNG is lossless, so the tests can compare drawn
// pixels with the exact colour.
QByteArray pngOf(const QColor& color)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PointMarker : public MapAnnotation {
public:
    explicit PointMarker(MapCoordinate c)
        : m_c(c)
    {
    }
    MapCoordinate coordinate() const override { return m_c; }
    QString title() const override { return QStringLiteral("标记"); }

private:
    MapCoordinate m_c;
};

// Square views of one colour and red lines of width 2.
class SolidDelegate : public MapViewDelegate {
public:
    MapAnnotationView* mapViewViewForAnnotation(MapView*, const std::shared_ptr<MapAnnotation>& annotation) override
    {
        // Makes a new view each time and never asks the map for a reusable one, so a recycled view
        // stays in the map's pool until a test takes it out.
        auto* view = new MapAnnotationView(annotation, QStringLiteral("solid"));
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0, 160, 0));
        view->setContents(image, 1.0);
        return view;
    }
    std::optional<MapPolylineRenderer> mapViewRendererForOverlay(MapView*, const std::shared_ptr<MapPolyline>&) override
    {
        return MapPolylineRenderer{Qt::red, 2.0};
    }
    void mapViewRegionDidChangeAnimated(MapView*, bool) override { ++regionChanges; }
    int regionChanges = 0;
};

// Takes a point of the view as a pixel of the picture, which holds only for pictures rendered at
// scale 1.0. Fractions are cut off, and the point must lie inside the image.
QColor pixelAt(const QImage& image, const QPointF& point)
{
    return image.pixelColor(int(point.x()), int(point.y()));
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& point)
{
    // Qt tells the button that changed from the buttons still held. A move changes none but holds
    // the left one; a release changes the left one and holds none. A drag is recognised by the
    // held buttons, so both must be right.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    // Delivered directly and handled before the call returns, so a test may check the effect on
    // the next line.
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(MapView, PointsAndCoordinatesRoundTripAcrossTheDatumShift)
{
    MapView map(nullptr, nullptr);
    map.resize(320, 504);
    map.setMapFrame(QStringLiteral("shifted"), shiftedFrame);
    // Without tiles there is nothing to convert to: the frame is drawn as is.
    EXPECT_EQ(map.toTileDatum({30.0, 110.0}), (MapCoordinate{30.0, 110.0}));

    // Given for its datum only. The view is never shown, and the test looks at nothing but
    // conversions, so no tile is needed.
    MapView tiled(new MapTileSource(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), nullptr), nullptr);
    tiled.resize(320, 504);
    tiled.setMapFrame(QStringLiteral("shifted"), shiftedFrame);
    ASSERT_EQ(tiled.tileSource()->datum(), QStringLiteral("WGS-84"));
    const MapCoordinate centres[] = {{39.9151, 116.4039}, {22.5431, 114.0579}, {-33.86, 151.21}, {0.0, 0.0}};
    for (const MapCoordinate& centre : centres) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(centre.latitude).arg(centre.longitude).toStdString());
        // Comes before the conversions, since points and coordinates are related through the
        // region on show.
        tiled.setRegion({centre, {0.005, 0.005}});
        // A point of the frame sits on the tiles where its WGS-84 original
        // belongs.
        const MapCoordinate onTiles = tiled.toTileDatum(centre);
        // toTileDatum has to invert shiftedFrame, so applying the shift again must lead back to
        // the centre. The tolerance of 1e-7 degrees is about a centimetre on the ground.
        const MapCoordinate back = shiftedFrame(onTiles);
        EXPECT_NEAR(back.latitude, centre.latitude, 1e-7);
        EXPECT_NEAR(back.longitude, centre.longitude, 1e-7);
        EXPECT_NEAR(tiled.centerCoordinate().latitude, centre.latitude, 1e-7);
        // The top left corner, the middle of the 320 by 504 view, the last pixel at the bottom
        // right, and a point between pixels.
        const QPointF points[] = {{0, 0}, {160, 252}, {319, 503}, {37.5, 411.25}};
        for (const QPointF& point : points) {
            const MapCoordinate coordinate = tiled.convertPointToCoordinate(point);
            const QPointF again = tiled.convertCoordinateToPoint(coordinate);
            EXPECT_NEAR(again.x(), point.x(), 1e-3);
            EXPECT_NEAR(again.y(), point.y(), 1e-3);
            // Going round once more must not drift. With 0.005 degrees across 320 pixels, one
            // pixel is about 1.6e-5 degrees, so 1e-6 is a small part of a pixel.
            const MapCoordinate twice = tiled.convertPointToCoordinate(again);
            EXPECT_NEAR(twice.latitude, coordinate.latitude, 1e-6);
            EXPECT_NEAR(twice.longitude, coordinate.longitude, 1e-6);
        }
    }
}

TEST(MapView, ASetRegionIsFittedToTheViewAndReportedOnceSettled)
{
    SolidDelegate delegate;
    MapView map(nullptr, nullptr);
    map.resize(320, 504);
    map.setDelegate(&delegate);
    // Lets reports caused by the setup arrive first. The count is then cleared, so that only the
    // change made below is counted.
    spin(20);
    delegate.regionChanges = 0;

    const MapRegion asked{{22.5431, 114.0579}, {0.005, 0.005}};
    const MapRegion fitted = map.regionThatFits(asked);
    // The narrow side decides: the whole longitude span across the width,
    // more latitude than asked along the taller height.
    EXPECT_NEAR(fitted.span.longitudeDelta, 0.005, 1e-9);
    // On a Mercator map the height covers 504/320 of 0.005 degrees, scaled by the cosine of the
    // latitude: about 0.0073 degrees.
    EXPECT_GT(fitted.span.latitudeDelta, 0.005);
    map.setRegion(asked, true);
    // Although the change is animated, region() gives the new region at once.
    EXPECT_NEAR(map.region().span.longitudeDelta, 0.005, 1e-9);
    EXPECT_NEAR(map.region().span.latitudeDelta, fitted.span.latitudeDelta, 1e-9);
    EXPECT_NEAR(map.region().center.longitude, 114.0579, 1e-9);
    EXPECT_EQ(delegate.regionChanges, 0) << "reported after the change, not inside it";
    ASSERT_TRUE(waitFor([&] { return delegate.regionChanges == 1; }, 3000));
    // Gives a second report the chance to show itself; one change must be told once.
    spin(30);
    EXPECT_EQ(delegate.regionChanges, 1);
}

TEST(MapView, TilesFromALoopbackServerAppearAndStayInTheDiskCache)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray magenta = pngOf(QColor(255, 0, 255));
    // The handler reads this by reference at each request, so setting it later turns the running
    // server into a failing one.
    bool failing = false;
    // The cache header travels in the content type string, after a line break, which makes it a
    // header line of its own. Without it the reply would not say how long a tile may be kept.
    server.setHandler([&](const LoopbackHttpServer::Request&) {
        if (failing)
            return LoopbackHttpServer::Response{500, "down", "text/plain"};
        // Tile servers let their tiles be kept for a while.
        return LoopbackHttpServer::Response{200, magenta, "image/png\r\nCache-Control: max-age=604800"};
    });
    // Both renderings use this one address, so the second asks for the same tile addresses as the
    // first.
    const QString address = server.url(QStringLiteral("/tiles/{z}/{x}/{y}.png"));

    // Builds a new view for each call, so the second picture cannot lean on the first view. Tiles
    // arrive while the wait runs, and the counters describe the last painting, so each poll
    // repaints before it reads them. Complete means that at least one tile was drawn and none was
    // missing.
    const auto render = [&](MapTileSource* source, bool* complete) {
        MapView map(source, nullptr);
        map.resize(320, 504);
        map.setRegion({{22.5431, 114.0579}, {0.005, 0.005}});
        map.show();
        *complete = waitFor([&] { map.repaint(); return map.lastPaintedTiles() > 0 && map.lastMissingTiles() == 0; }, 10000);
        return Screenshot::render(&map, 1.0);
    };

    bool complete = false;
    const QImage picture = render(new MapTileSource(address, nullptr), &complete);
    ASSERT_TRUE(complete);
    EXPECT_EQ(pixelAt(picture, {100, 100}), QColor(255, 0, 255));
    EXPECT_EQ(pixelAt(picture, {300, 60}), QColor(255, 0, 255));
    ASSERT_FALSE(server.requests().isEmpty());
    const LoopbackHttpServer::Request& first = server.requests().first();
    // 320 pixels for 0.005 degrees make 23040000 pixels around the globe, or 90000 tiles of 256.
    // That is zoom level 16.46, and tiles of level 16 are asked for.
    EXPECT_TRUE(first.url.path().startsWith(QStringLiteral("/tiles/16/"))) << first.url.path().toStdString();
    EXPECT_TRUE(first.head.contains("User-Agent: plenvix/")) << first.head.constData();

    // The server fails from now on: the tiles seen come from the cache.
    failing = true;
    // Were the cache not used, tiles would stay missing and the wait inside would run out with
    // complete false.
    const QImage cached = render(new MapTileSource(address, nullptr), &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(pixelAt(cached, {100, 100}), QColor(255, 0, 255));
}

TEST(MapView, AFailingTileServerStillLeavesAnnotationsLinesAndTheGraticule)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{503, "unavailable", "text/plain"};
    });
    // The pointer is kept beside the map, because the wait below reads the counts of failed and
    // pending tiles from it.
    auto* source = new MapTileSource(server.url(QStringLiteral("/broken/{z}/{x}/{y}.png")), nullptr);
    SolidDelegate delegate;
    MapView map(source, nullptr);
    map.setDelegate(&delegate);
    map.resize(320, 504);
    // Set along with a tile source, so the annotation and the line are placed through the datum
    // shift as well.
    map.setMapFrame(QStringLiteral("shifted"), shiftedFrame);
    const MapCoordinate centre{22.5431, 114.0579};
    map.setRegion({centre, {0.005, 0.005}});
    // A fifth of the span east of the centre, so 64 pixels to the right, and north of it. The line
    // lies to the south, so neither covers the other where the pixels are read.
    const MapCoordinate marked{22.5441, 114.0589};
    map.addAnnotation(std::make_shared<PointMarker>(marked));
    map.addOverlay(std::make_shared<MapPolyline>(QList<MapCoordinate>{{22.5421, 114.0569}, {22.5421, 114.0589}}));
    map.show();
    // Painting is what asks for tiles, hence the repaint in each poll. Waiting for a failure with
    // nothing pending makes sure that every tile asked for so far has been settled.
    ASSERT_TRUE(waitFor([&] { map.repaint(); return source->failedCount() > 0 && source->pendingCount() == 0; }, 10000));
    map.repaint();
    EXPECT_EQ(map.lastPaintedTiles(), 0);

    const QImage picture = Screenshot::render(&map, 1.0);
    // The view is 20 pixels square and sits centred on its coordinate, so the pixel at the
    // coordinate has the view's colour.
    EXPECT_EQ(pixelAt(picture, map.convertCoordinateToPoint(marked)), QColor(0, 160, 0));
    // Halfway between the two ends, which share one latitude. The line is 2 pixels wide, so
    // cutting off the fraction still hits it.
    const QPointF lineMiddle = map.convertCoordinateToPoint({22.5421, 114.0579});
    EXPECT_EQ(pixelAt(picture, lineMiddle), QColor(255, 0, 0));
    // The plain background, with graticule lines somewhere across it.
    EXPECT_EQ(pixelAt(picture, {5, 250}).red(), 0xF2);
    // Where the lines fall depends on the region, so a whole row is searched for their colour. A
    // vertical line must cross it somewhere.
    int lines = 0;
    for (int x = 0; x < 320; ++x)
        lines += pixelAt(picture, {double(x), 30}) == QColor(0xD6, 0xD1, 0xC7);
    EXPECT_GE(lines, 1);
    // A failed tile is not asked again at once.
    const qsizetype asked = server.requests().size();
    map.repaint();
    // Time for a request set off by the repaint to reach the server, where it would raise the
    // count.
    spin(50);
    EXPECT_EQ(server.requests().size(), asked);
}

TEST(MapView, SelectingAnAnnotationShowsItsCalloutAndRemovingItRecyclesTheView)
{
    SolidDelegate delegate;
    MapView map(nullptr, nullptr);
    map.setDelegate(&delegate);
    map.resize(320, 504);
    map.setRegion({{22.5431, 114.0579}, {0.005, 0.005}});
    auto marker = std::make_shared<PointMarker>(MapCoordinate{22.5431, 114.0579});
    map.addAnnotation(marker);
    // The view exists as soon as the annotation is added, though the map was never shown.
    MapAnnotationView* view = map.viewForAnnotation(marker);
    ASSERT_NE(view, nullptr);
    // Has to be on before the selection, as the callout is looked for right after it.
    view->setCanShowCallout(true);
    map.selectAnnotation(marker, false);
    EXPECT_TRUE(view->isSelected());
    ASSERT_NE(map.calloutView(), nullptr);
    // y grows downwards, so a smaller bottom edge means that the callout ends above the middle of
    // the view.
    EXPECT_LT(map.calloutView()->geometry().bottom(), view->geometry().center().y());

    map.removeAnnotation(marker);
    EXPECT_TRUE(map.annotations().isEmpty());
    EXPECT_EQ(map.calloutView(), nullptr);
    // The pointer is still good after the removal, because the map keeps the view for reuse. It
    // must come back unselected, or its next annotation would start out selected.
    EXPECT_FALSE(view->isSelected());
    EXPECT_EQ(map.dequeueReusableAnnotationViewWithIdentifier(QStringLiteral("solid")), view);
    // Taking a view removes it from the pool, so the same view is never handed out twice.
    EXPECT_EQ(map.dequeueReusableAnnotationViewWithIdentifier(QStringLiteral("solid")), nullptr);
}


TEST(LongPressGestureRecognizer, BeginsOnceAfterTheDurationThenChangesAndEnds)
{
    QWidget widget;
    widget.resize(200, 200);
    QList<QPair<LongPressGestureRecognizer::State, QPointF>> steps;
    // Copies state and place at each call, since the recognizer goes on changing them and the
    // steps are compared only at the end.
    LongPressGestureRecognizer recognizer([&](LongPressGestureRecognizer* r) {
        steps.append({r->state(), r->locationInView()});
    });
    recognizer.setMinimumPressDuration(0.1);
    recognizer.attachTo(&widget);

    // A press lifted before the duration is a tap, not a long press.
    sendMouse(&widget, QEvent::MouseButtonPress, {50, 50});
    spin(30);
    sendMouse(&widget, QEvent::MouseButtonRelease, {50, 50});
    // Longer than the 0.1 s duration, so a timer left running after the release would have fired.
    spin(150);
    EXPECT_TRUE(steps.isEmpty());

    // A press that wanders off first is a drag.
    sendMouse(&widget, QEvent::MouseButtonPress, {50, 50});
    // 30 pixels away before the duration has passed, which is too far for a press held in place.
    sendMouse(&widget, QEvent::MouseMove, {80, 50});
    spin(150);
    sendMouse(&widget, QEvent::MouseButtonRelease, {80, 50});
    EXPECT_TRUE(steps.isEmpty());

    sendMouse(&widget, QEvent::MouseButtonPress, {60, 70});
    ASSERT_TRUE(waitFor([&] { return !steps.isEmpty(); }, 2000));
    // Three times the duration while still held: the press must not begin again.
    spin(300);
    // The same kind of move that ruled out a press before only changes one that has begun.
    sendMouse(&widget, QEvent::MouseMove, {90, 95});
    sendMouse(&widget, QEvent::MouseButtonRelease, {90, 95});
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].first, LongPressGestureRecognizer::State::Began);
    EXPECT_EQ(steps[0].second, QPointF(60, 70));
    EXPECT_EQ(steps[1].first, LongPressGestureRecognizer::State::Changed);
    EXPECT_EQ(steps[2].first, LongPressGestureRecognizer::State::Ended);
    EXPECT_EQ(steps[2].second, QPointF(90, 95));
}

TEST(MapView, DraggingAndTheWheelKeepThePointUnderTheFingerAndReportWhenSettled)
{
    SolidDelegate delegate;
    MapView map(nullptr, nullptr);
    map.setDelegate(&delegate);
    map.resize(320, 504);
    map.show();
    map.setRegion({{22.5431, 114.0579}, {0.005, 0.005}});
    spin(20);
    delegate.regionChanges = 0;

    const QPointF from(100, 150), to(220, 330);
    // Taken before the drag starts; afterwards this coordinate must lie under the finger's last
    // position.
    const MapCoordinate grabbed = map.convertPointToCoordinate(from);
    sendMouse(&map, QEvent::MouseButtonPress, from);
    // Moving in two steps shows that the parts of a drag add up to the whole way without losing
    // anything.
    sendMouse(&map, QEvent::MouseMove, (from + to) / 2);
    sendMouse(&map, QEvent::MouseMove, to);
    spin(20);
    EXPECT_EQ(delegate.regionChanges, 0) << "nothing reported while the finger is down";
    sendMouse(&map, QEvent::MouseButtonRelease, to);
    ASSERT_TRUE(waitFor([&] { return delegate.regionChanges == 1; }, 2000));
    const QPointF now = map.convertCoordinateToPoint(grabbed);
    EXPECT_NEAR(now.x(), to.x(), 1e-6);
    EXPECT_NEAR(now.y(), to.y(), 1e-6);

    // Two notches of the wheel: one zoom level closer, about the cursor.
    const QPointF cursor(60, 400);
    const MapCoordinate under = map.convertPointToCoordinate(cursor);
    const double zoom = map.zoomLevel();
    // 120 is the angle Qt gives for one notch, so each notch is worth half a zoom level.
    for (int notch = 0; notch < 2; ++notch) {
        QWheelEvent wheel(cursor, map.mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &wheel);
    }
    EXPECT_NEAR(map.zoomLevel(), zoom + 1.0, 1e-9);
    const QPointF stays = map.convertCoordinateToPoint(under);
    EXPECT_NEAR(stays.x(), cursor.x(), 1e-6);
    EXPECT_NEAR(stays.y(), cursor.y(), 1e-6);
    // No events have been processed since the wheel turned, so the report is still due. Both
    // notches then share a single report, which brings the count to 2.
    EXPECT_EQ(delegate.regionChanges, 1);
    ASSERT_TRUE(waitFor([&] { return delegate.regionChanges == 2; }, 2000));
}
