/*
 * Answers a name with a pixmap from a cache kept for the life of the process. On a miss, a picture
 * that could not be loaded is requested from draw(), which compares the name with three fixed
 * control names and then with the brand table, and calls the matching painter function. The
 * painter functions work in plain pixels. The device pixel ratio is set afterwards in
 * imageNamed(), so a canvas size here and the ratio there must be changed together.
 */
#include "ui/measure/widgets/NQImageNamed.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Brand icons of the page targets: a rounded tile in the brand's colour
// with its first character.
struct Brand {
    // Full lookup key, compared exactly and case-sensitively in draw(). Its "http_" prefix also
    // selects the 4x pixel ratio in imageNamed().
    const char* name;
    QColor color;
    QString glyph;
};

const QList<Brand>& brands()
{
    // Built once, on the first call, and then shared, so the returned reference stays valid
    // between calls.
    static const QList<Brand> list = {
        {"http_tengxun.png", QColor(0x1d, 0x9b, 0xf0), QStringLiteral("腾")},
        {"http_taobao.png", QColor(0xff, 0x50, 0x00), QStringLiteral("淘")},
        {"http_xinlangweibo.png", QColor(0xe6, 0x16, 0x2d), QStringLiteral("博")},
        {"http_wangyi.png", QColor(0xc4, 0x1e, 0x24), QStringLiteral("网")},
        {"http_xinlang.png", QColor(0xf3, 0x8b, 0x00), QStringLiteral("新")},
        {"http_fenghuang.png", QColor(0xb2, 0x00, 0x1d), QStringLiteral("凤")},
        {"http_baidu.png", QColor(0x29, 0x32, 0xe1), QStringLiteral("百")},
        {"http_renmin.png", QColor(0xcc, 0x00, 0x00), QStringLiteral("人")},
        {"http_pingguo.png", QColor(0x55, 0x55, 0x5a), QStringLiteral("苹")},
        {"http_souhu.png", QColor(0xf5, 0xa6, 0x23), QStringLiteral("搜")},
        {"http_aiqiyi.png", QColor(0x00, 0xbe, 0x06), QStringLiteral("爱")},
        {"http_youku.png", QColor(0x1e, 0xa0, 0xff), QStringLiteral("优")},
        {"http_other.png", QColor(0x8e, 0x8e, 0x93), QStringLiteral("网")},
    };
    return list;
}

constexpr int kIconSize = 160; // drawn at 4x of its 40-point use

QPixmap drawBrand(const Brand& brand)
{
    QImage pixmap(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath path;
    // The tile keeps a clear margin of 8 pixels on each side: 160 - 16 leaves 144 by 144.
    path.addRoundedRect(QRectF(8, 8, kIconSize - 16, kIconSize - 16), 28, 28);
    p.fillPath(path, brand.color);
    QFont font;
    font.setPixelSize(80);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The text box starts at 4 instead of 8 but is as tall as the tile, so the character is
    // centred at y 76, 4 pixels above the tile's middle at 80.
    p.drawText(QRectF(8, 4, kIconSize - 16, kIconSize - 16), Qt::AlignCenter, brand.glyph);
    p.end();
    return QPixmap::fromImage(pixmap);
}

QPixmap drawCheckBox(bool checked)
{
    const int s = 30; // the box is shown at 15 points
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The box runs from 2 to 28. The unchecked outline is 2 wide and centred on that edge, so it
    // reaches 1 and 29 and still fits the 30-pixel canvas.
    const QRectF box(2, 2, s - 4, s - 4);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x7a, 0xff));
        p.drawRoundedRect(box, 5, 5);
        QPen pen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(8, 15.5);
        tick.lineTo(13, 20.5);
        tick.lineTo(22, 9.5);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor(0x8e, 0x8e, 0x93), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 5, 5);
    }
    return pixmap;
}

QPixmap drawArrow()
{
    const int s = 40; // shown at 20 points
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x48, 0x48, 0x4a));
    QPainterPath triangle;
    // A triangle pointing down, 20 wide and 12 high, which is 10 by 6 points at the 2x ratio.
    triangle.moveTo(10, 15);
    triangle.lineTo(30, 15);
    triangle.lineTo(20, 27);
    triangle.closeSubpath();
    p.drawPath(triangle);
    return pixmap;
}

QPixmap draw(const QString& name)
{
    if (name == QLatin1String("checkbox1_unchecked.png"))
        return drawCheckBox(false);
    if (name == QLatin1String("checkbox1_checked.png"))
        return drawCheckBox(true);
    if (name == QLatin1String("down_dark0.png"))
        return drawArrow();
    for (const Brand& brand : brands()) {
        if (name == QLatin1String(brand.name))
            return drawBrand(brand);
    }
    // A null pixmap is how an unknown name is reported; imageNamed() passes it on and hasImage()
    // tests for it.
    return QPixmap();
}

} // namespace

QPixmap NQImageNamed::imageNamed(const QString& name)
{
    static QHash<QString, QPixmap> cache;
    // The iterator tells a name cached with a null pixmap from one never looked up; testing only
    // the pixmap would repeat the search for unknown names.
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found.value();
    QPixmap pixmap;
    const QString resource = QStringLiteral(":/images/") + name;
    if (QFile::exists(resource))
        pixmap.load(resource);
    // Also reached when a resource exists but fails to load, so the drawing stands in for it.
    if (pixmap.isNull())
        pixmap = draw(name);
    // Drawn pictures are made for a 2x screen (brand tiles for 4x).
    if (!pixmap.isNull())
        pixmap.setDevicePixelRatio(name.startsWith(QLatin1String("http_")) ? 4.0 : 2.0);
    // Null results are stored too. A name that once failed therefore stays unknown until the
    // program ends.
    cache.insert(name, pixmap);
    return pixmap;
}

bool NQImageNamed::hasImage(const QString& name)
{
    // Does the full lookup, so the first call may load or draw the picture and leaves it cached
    // for imageNamed().
    return !imageNamed(name).isNull();
}
