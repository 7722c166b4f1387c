// The widget that shows the pictures of a VideoPlayer: the latest picture,
// scaled to fit with its aspect ratio kept, on black. A player draws only
// into a view it was given; a view inside a carrier widget follows the
// carrier's size.
#pragma once

#include <QImage>
#include <QWidget>

class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);

    // The view to draw into for a carrier: the carrier itself when it is a
    // VideoView, else its VideoView child, made when missing. Null for null.
    static VideoView* forCarrier(QWidget* carrier);

    // Shows a picture (from the main thread).
    void setImage(const QImage& image);
    // Drops the picture: the view is black again.
    void clear();
    const QImage& image() const { return m_image; }
    // Pictures shown since the view was made.
    int framesShown() const { return m_framesShown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_image;
    int m_framesShown = 0;
};
