/*
 * Builds one traceroute row from four labels and a round mark, and places them by hand from column
 * positions given for a 320-point width. The constructor makes the children once; each resize then
 * sets their geometry and font sizes from the current width. The mark's palette is the only store
 * of the state colour: setStateColor writes it, and stateColor and the mark's painting read it
 * back.
 */
#include "ui/measure/widgets/NQTraceRouteCell.h"

#include <QLabel>
#include <QPainter>

namespace {

// The state mark: a round dot in the view's background colour.
class StateMark : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        const qreal side = qMin(width(), height());
        painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
};

QLabel* field(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

NQTraceRouteCell::NQTraceRouteCell(QWidget* parent)
    : TableViewCell(Style::Default, ReuseIdentifier, parent)
    , m_ttl(field(contentView(), "ttl", Qt::AlignHCenter))
    , m_address(field(contentView(), "address", Qt::AlignLeft))
    , m_duration(field(contentView(), "duration", Qt::AlignRight))
    , m_state(field(contentView(), "state", Qt::AlignHCenter))
    , m_stateView(new StateMark(contentView()))
{
    setSelectionStyle(SelectionStyle::None);
    m_stateView->setObjectName(QStringLiteral("stateView"));
    // The mark lies in the same column as the state label, so it goes beneath the labels and can't
    // cover their text.
    m_stateView->lower();
    setStateColor(Qt::transparent);
}

QColor NQTraceRouteCell::stateColor() const
{
    return m_stateView->palette().color(QPalette::Window);
}

void NQTraceRouteCell::setStateColor(const QColor& color)
{
    QPalette palette = m_stateView->palette();
    palette.setColor(QPalette::Window, color);
    m_stateView->setPalette(palette);
    m_stateView->update();
}

void NQTraceRouteCell::resizeEvent(QResizeEvent* event)
{
    TableViewCell::resizeEvent(event);
    // Positions, widths and fonts grow with the row's width. At 375 the scale is about 1.17, so
    // the hop column moves from 12 to 14, its width from 36 to 42 and the font from 13 to 15
    // pixels.
    const qreal scale = width() / 320.0;
    const int h = height();
    auto place = [&](QWidget* w, qreal x, qreal width) {
        w->setGeometry(qRound(x * scale), 0, qRound(width * scale), h);
        QFont font = w->font();
        // A pixel size must be above zero, and a very narrow row would round it to 0.
        font.setPixelSize(qMax(1, qRound(13 * scale)));
        w->setFont(font);
    };
    place(m_ttl, TtlX, TtlWidth);
    place(m_address, AddressX, AddressWidth);
    place(m_duration, DurationX, DurationWidth);
    place(m_state, StateX, StateWidth);
    const int mark = qRound(12 * scale);
    // Centres the mark on the state column. At width 320 and height 33 the column's middle is 289
    // and the mark is 12 wide, so it starts at x 283, y 10.
    m_stateView->setGeometry(qRound((StateX + StateWidth / 2) * scale) - mark / 2, (h - mark) / 2, mark, mark);
}
