/*
 * Implements a toggle button whose mark and picture are child image labels, while paintEvent()
 * draws the pressed shade and the title. Two flags hold the state: m_selected picks the mark image
 * and m_checked is what checked() returns. A click and setChecked() bring both into line and then
 * notify the delegate. setSelected() alone changes only m_selected, so the two can differ until
 * the next click or setChecked().
 */
#include "ui/measure/widgets/NQCheckBox.h"

#include "ui/measure/widgets/NQImageNamed.h"

#include <QLabel>
#include <QPainter>

namespace {

// An image view that scales its picture smoothly into its frame.
class SmoothImageView : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Stretches the picture to the whole label without keeping its proportions, and draws nothing
    // when there is no picture.
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap picture = pixmap();
        if (picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(rect(), picture);
    }
};

} // namespace

NQCheckBox::NQCheckBox(NQCheckBoxDelegate* delegate, QWidget* parent)
    : QPushButton(parent)
    , m_delegate(delegate)
{
    // Reached by Tab (with the focus mark; Space toggles), not focused by a tap.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_infoImageView = new SmoothImageView(this);
    m_infoImageView->setScaledContents(true);
    // Lets presses on the picture reach the button below. The mark gets the same setting for the
    // same reason.
    m_infoImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_checkImageView = new SmoothImageView(this);
    m_checkImageView->setScaledContents(true);
    m_checkImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_checkImageView->setGeometry(imageRectForContentRect(rect()));
    // The check mark stays in front of the picture.
    m_checkImageView->raise();
    refreshCheckImage();
    connect(this, &QPushButton::clicked, this, &NQCheckBox::checkboxBtnChecked);
}

QRect NQCheckBox::imageRectForContentRect(const QRect&)
{
    return QRect(15, 10, 15, 15);
}

// For a height of 80 the band starts at 80 - 15 - 5 = 60 and ends at 75.
QRect NQCheckBox::titleRectForContentRect(const QRect& rect)
{
    return QRect(0, rect.height() - 15 - 5, rect.width(), 15);
}

// This hides the base class's non-virtual setChecked(), so a call through a QAbstractButton
// pointer does not come here.
void NQCheckBox::setChecked(bool checked)
{
    m_checked = checked;
    setSelected(checked);
    notifyDelegate();
}

void NQCheckBox::setSelected(bool selected)
{
    m_selected = selected;
    refreshCheckImage();
}

// The toggle starts from the look, not from m_checked. After setSelected(true) on an unchecked
// box, a click therefore leaves both flags false.
void NQCheckBox::checkboxBtnChecked()
{
    setSelected(!m_selected);
    m_checked = m_selected;
    notifyDelegate();
}

void NQCheckBox::notifyDelegate()
{
    if (NQCheckBoxDelegate* delegate = m_delegate.get())
        delegate->didSelectedCheckBox(this, m_selected);
}

void NQCheckBox::refreshCheckImage()
{
    m_checkImageView->setPixmap(NQImageNamed::imageNamed(m_selected ? CheckedImageName : UncheckedImageName));
}

void NQCheckBox::setInfoImage(const QPixmap& image)
{
    // The cache key identifies the pixmap's contents, so giving the same image again skips the
    // work.
    if (!m_infoImage.isNull() && image.cacheKey() == m_infoImage.cacheKey())
        return;
    m_infoImage = image;
    m_infoImageView->setPixmap(image);
    // Computed from the size at the time of the call: a 100 x 90 button gives a 70 x 60 picture.
    m_infoImageView->setGeometry(15, 10, width() - 30, height() - 30);
    m_checkImageView->raise();
}

void NQCheckBox::setTitleColor(const QColor& color)
{
    m_titleColor = color;
    update();
}

void NQCheckBox::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    m_checkImageView->setGeometry(imageRectForContentRect(rect()));
}

// The base class is not asked to paint, so no native button frame appears. A title wider than the
// band is cut with an ellipsis on the right.
void NQCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isDown())
        p.fillRect(rect(), QColor(0, 0, 0, 18));
    p.setPen(m_titleColor);
    p.setFont(font());
    const QRect band = titleRectForContentRect(rect());
    p.drawText(band, Qt::AlignCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, band.width()));
}
