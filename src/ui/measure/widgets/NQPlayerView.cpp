/*
 * Shows either frames painted by the view or a hosted widget, both bound to the attached player.
 * Attach the player first: setPlayer() goes through detach(), which drops the frame and releases
 * the widget of the one before. Frames from other threads are queued to the view's thread, so
 * m_frame is written only there.
 */
#include "ui/measure/widgets/NQPlayerView.h"

#include <QPainter>
#include <QThread>

NQPlayerView::NQPlayerView(QWidget* parent) : QWidget(parent) {}

NQPlayerView::~NQPlayerView()
{
    QObject::disconnect(m_playerGone);
    // The hosted widget stays the player's: it must not die with the view.
    if (m_playerWidget) {
        m_playerWidget->hide();
        m_playerWidget->setParent(nullptr);
    }
}

void NQPlayerView::setPlayer(QObject* player)
{
    // Attaching the same player again keeps its picture and widget.
    if (player == m_player)
        return;
    detach();
    m_player = player;
    // When this signal arrives the weak pointer is already null, but the last frame and the hosted
    // widget still have to be let go.
    if (player)
        m_playerGone = connect(player, &QObject::destroyed, this, [this] { detach(); });
    update();
}

void NQPlayerView::detach()
{
    QObject::disconnect(m_playerGone);
    m_player = nullptr;
    m_frame = QImage();
    if (m_playerWidget) {
        m_playerWidget->hide();
        m_playerWidget->setParent(nullptr);
        m_playerWidget = nullptr;
    }
    update();
}

void NQPlayerView::presentFrame(const QImage& frame)
{
    if (QThread::currentThread() != thread()) {
        // Dropped with the view if it is gone before the call runs.
        QMetaObject::invokeMethod(this, [this, frame] { showFrame(frame); }, Qt::QueuedConnection);
        return;
    }
    showFrame(frame);
}

void NQPlayerView::showFrame(const QImage& frame)
{
    // Tested on the view's thread when the frame is stored, so a frame still queued when the
    // player detaches is ignored while none is attached.
    if (!m_player)
        return;
    m_frame = frame;
    update();
}

void NQPlayerView::setPlayerWidget(QWidget* widget)
{
    if (widget == m_playerWidget)
        return;
    if (m_playerWidget) {
        m_playerWidget->hide();
        m_playerWidget->setParent(nullptr);
    }
    m_playerWidget = widget;
    if (widget) {
        // Setting a parent hides a widget in Qt, so show() has to come last.
        widget->setParent(this);
        widget->setGeometry(rect());
        widget->show();
    }
}

void NQPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_playerWidget)
        m_playerWidget->setGeometry(rect());
}

void NQPlayerView::paintEvent(QPaintEvent*)
{
    if (!m_player || m_frame.isNull())
        return;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    QSizeF size = m_frame.size();
    // A 1920 x 1080 frame in a 400 x 400 view becomes 400 x 225 and starts at y = 87.5, leaving
    // black bars above and below.
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
}
