/*
 * Lays out and paints three texts without child widgets. Each paint measures the current texts
 * again in textOrigins(), so no stored layout can go stale when a text or the alignment changes.
 * Measuring and painting take their fonts from the same static functions; using another font in
 * only one of them would shift the unit and caption against the value.
 */
#include "ui/measure/widgets/NQInfoPanelView.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
QColor orange() { return QColor::fromRgbF(1.0f, 0.49f, 0.18f, 1.0f); }
QColor darkGrey() { return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f); }

QFont pixelFont(const QString& family, int size, QFont::Weight weight = QFont::Normal)
{
    QFont f(family);
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}
} // namespace

NQInfoPanelView::NQInfoPanelView(QWidget* parent) : QWidget(parent)
{
    // The background is filled from the palette's Window colour, so this flag and the white set
    // below work only together.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

NQInfoPanelView::~NQInfoPanelView() = default;

QFont NQInfoPanelView::valueFont() { return pixelFont(QStringLiteral("Helvetica"), 24, QFont::Light); }
QFont NQInfoPanelView::unitFont() { return pixelFont(QStringLiteral("Helvetica Neue"), 12); }
QFont NQInfoPanelView::titleFont() { return pixelFont(QStringLiteral("Helvetica"), 11); }

// The width matters only for the centred layouts; align 0 places everything from the left edge.
NQInfoPanelView::TextOrigins NQInfoPanelView::textOrigins(double W) const
{
    const QFontMetricsF vm(valueFont());
    const QFontMetricsF um(unitFont());
    const QFontMetricsF tm(titleFont());
    const double vw = vm.horizontalAdvance(m_valueText);
    const double vh = vm.height();
    const double uw = um.horizontalAdvance(m_unitText);
    const double uh = um.height();
    const double tw = tm.horizontalAdvance(m_titleText);

    TextOrigins o;
    if (m_align == 0) {
        o.valid = true;
        o.value = QPointF(0, 0);
        o.unit = QPointF(vw + 6, vh - uh - 3); // its bottom 3 points above the value's
        o.title = QPointF(0, vh);
    } else if (m_align == 1 || m_align == 2) {
        // Value, a gap of 4 and unit are centred as one group. With W 100, vw 40 and uw 20, left
        // is 50 - 32 = 18, the unit starts at 62 and ends at 82, leaving 18 on both sides. An
        // empty unit still counts the gap, and a group wider than the view gets a negative left.
        const double left = W / 2 - (vw + uw + 4) / 2;
        o.valid = true;
        o.value = QPointF(left, 1);
        // Puts the unit's middle 2 below the value's middle, as the value itself starts at y 1.
        o.unit = QPointF(left + vw + 4, vh / 2 - uh / 2 + 3);
        o.title = QPointF(W / 2 - tw / 2, vh + 3);
    }
    return o;
}

void NQInfoPanelView::paintEvent(QPaintEvent*)
{
    const TextOrigins o = textOrigins(width());
    if (!o.valid)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    auto draw = [&p](const QPointF& at, const QFont& font, const QColor& colour, const QString& text) {
        if (text.isEmpty())
            return;
        p.setFont(font);
        p.setPen(colour);
        const QFontMetricsF m(font);
        // The extra unit of width and TextDontClip keep a fractional text width from cutting off
        // the last character.
        p.drawText(QRectF(at, QSizeF(m.horizontalAdvance(text) + 1, m.height())),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    };
    draw(o.value, valueFont(), orange(), m_valueText);
    draw(o.unit, unitFont(), orange(), m_unitText);
    draw(o.title, titleFont(), darkGrey(), m_titleText);
}
