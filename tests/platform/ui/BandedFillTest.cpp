// A shape drawn in bands has the pixels of the shape drawn in one fill.
#include "platform/ui/BandedFill.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

struct Scene {
    const char* name;
    qreal scale;       // device pixels per logical pixel
    QPointF translate; // world translation before drawing
    qreal rotate;      // degrees
};

enum class Shape { GradientDisc, RoundedBox, ThinRing };

enum class Mode { Nothing, Once, Banded };

// Draws shape (not at all, in one call or in bands) into a fresh image of
// the scene and returns the image.
QImage render(const Scene& scene, Shape shape, Mode mode)
{
    const qreal size = 170;
    QImage image(QSize(int(std::ceil(size * scene.scale)), int(std::ceil(size * scene.scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scene.scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(scene.translate);
    p.rotate(scene.rotate);
    QRectF bounds;
    std::function<void()> paint;
    switch (shape) {
    case Shape::GradientDisc: {
        const QRectF disc(8.5, 6, 150, 150);
        QRadialGradient g(disc.center(), 75);
        g.setColorAt(0, QColor(0x5a, 0xc8, 0xfa));
        g.setColorAt(1, QColor(0x00, 0x7a, 0xff));
        p.setPen(QPen(QColor(0x00, 0x5a, 0xcc), 2.5));
        p.setBrush(g);
        bounds = disc.adjusted(-2.5, -2.5, 2.5, 2.5);
        paint = [&p, disc] { p.drawEllipse(disc); };
        break;
    }
    case Shape::RoundedBox: {
        QPainterPath path;
        path.addRoundedRect(QRectF(3.25, 20.75, 135, 42), 21, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x34, 0xa8, 0x53, 200));
        bounds = path.boundingRect();
        paint = [&p, path] { p.drawPath(path); };
        break;
    }
    case Shape::ThinRing: { // drawn once at 1x (a line stroker's pen), in bands at 2x and 3x
        const QRectF ring(30, 30.3, 99.7, 100);
        p.setPen(QPen(Qt::black, 0.7));
        p.setBrush(Qt::NoBrush);
        bounds = ring.adjusted(-1, -1, 1, 1);
        paint = [&p, ring] { p.drawEllipse(ring); };
        break;
    }
    }
    if (mode == Mode::Banded)
        BandedFill::draw(p, bounds, paint);
    else if (mode == Mode::Once)
        paint();
    // The painter's state after the bands is the caller's: a later fill is
    // not clipped.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawRect(QRectF(0, 160, 10, 10));
    p.end();
    return image;
}

TEST(BandedFillTest, BandedShapesHaveThePixelsOfOneFill)
{
    const Scene scenes[] = {
        {"1x", 1, {}, 0},
        {"2x", 2, {}, 0},
        {"3x", 3, {}, 0},
        {"1x moved by whole pixels", 1, {3, -2}, 0},
        {"2x moved by half pixels", 2, {0.5, 1.5}, 0},     // whole device pixels
        {"1.5x (drawn once)", 1.5, {}, 0},                 // rows not whole
        {"1x moved by a third (drawn once)", 1, {0.33, 0.33}, 0},
        {"1x rotated (drawn once)", 1, {85, 0}, 30},
    };
    for (const Scene& scene : scenes) {
        for (Shape shape : {Shape::GradientDisc, Shape::RoundedBox, Shape::ThinRing}) {
            SCOPED_TRACE(testing::Message() << scene.name << ", shape " << int(shape));
            const QImage once = render(scene, shape, Mode::Once);
            const QImage banded = render(scene, shape, Mode::Banded);
            ASSERT_EQ(once.size(), banded.size());
            EXPECT_TRUE(once == banded);
            EXPECT_FALSE(banded == render(scene, shape, Mode::Nothing));
        }
    }
}

TEST(BandedFillTest, AnExistingClipIsKeptAndRespected)
{
    QImage image(QSize(100, 100), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(QRect(0, 0, 50, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::blue);
    BandedFill::draw(p, QRectF(10, 10, 80, 80), [&p] { p.drawEllipse(QRectF(10, 10, 80, 80)); });
    EXPECT_TRUE(p.hasClipping());
    EXPECT_EQ(p.clipBoundingRect(), QRectF(0, 0, 50, 100));
    p.end();
    EXPECT_EQ(image.pixel(30, 50), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(70, 50), qRgb(255, 255, 255)); // outside the caller's clip
}

} // namespace
