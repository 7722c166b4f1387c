// The surface a video player draws its picture into. A player attaches
// itself with setPlayer() (held weakly: a destroyed player detaches) and
// then either hands decoded frames to presentFrame(), which the view draws
// scaled to fit and centred on black, or gives the view its own widget to
// host with setPlayerWidget(), which then fills the view. With no player
// attached the view draws nothing.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

class NQPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit NQPlayerView(QWidget* parent = nullptr);
    ~NQPlayerView() override;

    QObject* player() const { return m_player.data(); }
    // Attaches a player (nullptr detaches); a new player starts with no
    // picture.
    void setPlayer(QObject* player);

    // A frame of the attached player; ignored when no player is attached.
    // Any thread may call: from another thread the frame is handed to the
    // view's thread.
    void presentFrame(const QImage& frame);
    // The last frame shown (null when none).
    QImage currentFrame() const { return m_frame; }

    // Hosts the player's own widget over the whole view (nullptr removes
    // it). The view shows it as a child but never deletes it: it is handed
    // back (hidden, without parent) when replaced, when the player detaches
    // and when the view goes away.
    void setPlayerWidget(QWidget* widget);
    QWidget* playerWidget() const { return m_playerWidget.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFrame(const QImage& frame);
    void detach();

    QPointer<QObject> m_player;
    QPointer<QWidget> m_playerWidget;
    QMetaObject::Connection m_playerGone;
    QImage m_frame;
};
