#include "platform/video/VideoView.h"

#include <QEvent>
#include <QPainter>

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView* VideoView::forCarrier(QWidget* carrier)
{
    if (!carrier)
        return nullptr;
    if (auto* view = qobject_cast<VideoView*>(carrier))
        return view;
    if (auto* child = carrier->findChild<VideoView*>(QString(), Qt::FindDirectChildrenOnly))
        return child;
    auto* view = new VideoView(carrier);
    view->setGeometry(carrier->rect());
    carrier->installEventFilter(view);
    view->show();
    return view;
}

bool VideoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(static_cast<QWidget*>(watched)->rect());
    return QWidget::eventFilter(watched, event);
}

void VideoView::setImage(const QImage& image)
{
    m_image = image;
    ++m_framesShown;
    update();
}

void VideoView::clear()
{
    m_image = QImage();
    update();
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
