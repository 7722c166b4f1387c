// A plain view with a thin light grey border (0.5 points) on a very light
// grey background (0.97 grey); subclasses may clear the background and
// keep the border. The border is drawn over what a subclass paints.
#pragma once

#include <QColor>
#include <QWidget>

class NQBorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal BorderWidth = 0.5;

    explicit NQBorderView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    // A transparent colour leaves the background clear.
    void setBackgroundColor(const QColor& color);
    static QColor borderColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    // What a subclass draws between the background and the border.
    virtual void drawContent(QPainter& painter, const QRectF& area);

private:
    QColor m_background;
};
