/*
 * Formats a number as a value text and a unit text and shows them in two labels above a caption.
 * setValue() picks the format by type and multiplies byte rates by 8 before rateText(), which
 * expects bits; the peak is the only state carried from one call to the next. Geometry is set by
 * hand in layoutLabels(), from the constructor and on each resize, so it does not depend on the
 * texts.
 */
#include "ui/measure/widgets/NQInfoView.h"

#include <QLabel>
#include <QResizeEvent>

namespace {
// Sizes in design points.
constexpr int ValueFontSize = 22;
constexpr int UnitFontSize = 12;
constexpr int TitleFontSize = 11;
constexpr int TitleHeight = 16;
constexpr int UnitWidth = 36;

QColor valueColor() { return QColor::fromRgbF(1.0f, 0.49f, 0.18f, 1.0f); }
} // namespace

// The labels are children of this widget, which deletes them; the pointers stay valid for its
// whole life.
NQInfoView::NQInfoView(QWidget* parent)
    : QWidget(parent),
      m_valueLabel(new QLabel(this)),
      m_unitLabel(new QLabel(this)),
      m_titleLabel(new QLabel(this))
{
    QFont valueFont = font();
    valueFont.setPixelSize(ValueFontSize);
    valueFont.setWeight(QFont::Light);
    m_valueLabel->setFont(valueFont);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);

    QFont unitFont = font();
    unitFont.setPixelSize(UnitFontSize);
    m_unitLabel->setFont(unitFont);
    m_unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    QFont titleFont = font();
    titleFont.setPixelSize(TitleFontSize);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);

    // Starts from the label's own palette and replaces only WindowText, the role QLabel draws its
    // text with.
    QPalette orange = m_valueLabel->palette();
    orange.setColor(QPalette::WindowText, valueColor());
    m_valueLabel->setPalette(orange);
    m_unitLabel->setPalette(orange);
    QPalette grey = m_titleLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    m_titleLabel->setPalette(grey);

    m_valueLabel->setText(QStringLiteral("0"));
    m_unitLabel->setText(QStringLiteral("bps"));
    layoutLabels();
}

NQInfoView::~NQInfoView() = default;

void NQInfoView::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

// The unit is chosen before rounding and steps by 1024, not 1000: 1000 gives "1000" "bps" and 1536
// gives "1.50" "Kbps". Negative numbers fall in the first case.
std::pair<QString, QString> NQInfoView::rateText(double r)
{
    if (r < 1024)
        return {QString::asprintf("%.0f", r), QStringLiteral("bps")};
    if (r < 1048576)
        return {QString::asprintf("%.2f", r / 1024), QStringLiteral("Kbps")};
    return {QString::asprintf("%.2f", r / 1024 / 1024), QStringLiteral("Mbps")};
}

std::pair<QString, QString> NQInfoView::sizeText(double s)
{
    if (s < 1024)
        return {QString::asprintf("%.0f", s), QStringLiteral("B")};
    if (s < 1048576)
        return {QString::asprintf("%.2f", s / 1024), QStringLiteral("KB")};
    return {QString::asprintf("%.2f", s / 1048576), QStringLiteral("MB")};
}

void NQInfoView::setValue(double value, int type)
{
    auto show = [this](const std::pair<QString, QString>& text) {
        m_valueLabel->setText(text.first);
        m_unitLabel->setText(text.second);
    };
    // Compared as an unsigned number: a negative type is "any other".
    switch (static_cast<unsigned>(type)) {
    case PeakRate:
        // The peak is kept in bits and the value comes in bytes, hence the division. With a peak
        // of 8192, a value of 900 is not above 1024 and "8.00" "Kbps" stays; 1280 raises the peak
        // to 10240, shown as "10.00". A peak of 0 accepts whatever value comes, so setMaxSpeed(0)
        // starts a new measurement.
        if (m_maxSpeed == 0 || value > m_maxSpeed / 8)
            m_maxSpeed = value * 8;
        show(rateText(m_maxSpeed));
        break;
    case RedrawOnly:
        break;
    case ByteCount:
        show(sizeText(value));
        break;
    case PlainNumber:
        // The unit label keeps the text of the previous call, at first "bps".
        m_valueLabel->setText(QString::asprintf("%.0f", value));
        break;
    case Milliseconds:
        show({QString::asprintf("%.0f", value), QStringLiteral("ms")});
        break;
    case Rate:
    case CurrentRate:
    default:
        // Leaves the stored peak alone, so current and peak rates do not affect each other.
        show(rateText(value * 8));
        break;
    }
    update();
}

void NQInfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
}

void NQInfoView::layoutLabels()
{
    // Value and unit share the upper part (the unit at the right, both on
    // one base line); the caption takes the bottom line.
    const int w = width();
    const int h = height();
    const int top = qMax(0, h - TitleHeight);
    // The unit never takes more than half of a narrow view: a width of 60 gives it 30 instead of
    // 36.
    const int unitW = qMin(UnitWidth, w / 2);
    m_valueLabel->setGeometry(0, 0, w - unitW - 2, top);
    // Both labels are bottom-aligned, and the smaller font has less space below its base line, so
    // the unit's box ends 3 higher. At 100 by 50, top is 34, the value is 62 wide, and the unit
    // starts at 64 and is 31 high.
    m_unitLabel->setGeometry(w - unitW, 0, unitW, top - 3);
    m_titleLabel->setGeometry(0, top, w, h - top);
}
