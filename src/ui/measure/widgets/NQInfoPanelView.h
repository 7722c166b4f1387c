// A value panel that draws its three texts itself: a large orange value, a
// smaller orange unit beside it and a small grey caption below, either
// left-aligned (align 0) or centred (align 1 or 2; any other align draws
// nothing). Base of the average-rate and peak-rate panels, which fill the
// texts and request a redraw; the setters here do not redraw.
#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <QWidget>

class NQInfoPanelView : public QWidget {
    Q_OBJECT
public:
    // Where the three texts are drawn (their top-left corners); valid is
    // false when align draws nothing.
    struct TextOrigins {
        bool valid = false;
        QPointF value;
        QPointF unit;
        QPointF title;
    };

    // White background, the three texts empty, align 0.
    explicit NQInfoPanelView(QWidget* parent = nullptr);
    ~NQInfoPanelView() override;

    QString valueText() const { return m_valueText; }
    void setValueText(const QString& text) { m_valueText = text; }
    QString unitText() const { return m_unitText; }
    void setUnitText(const QString& text) { m_unitText = text; }
    QString titleText() const { return m_titleText; }
    void setTitleText(const QString& text) { m_titleText = text; }
    int align() const { return m_align; }
    void setAlign(int align) { m_align = align; }

    // The layout of the current texts in a view of the given width.
    TextOrigins textOrigins(double width) const;

    static QFont valueFont();
    static QFont unitFont();
    static QFont titleFont();

    QSize sizeHint() const override { return QSize(100, 45); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_valueText;
    QString m_unitText;
    QString m_titleText;
    int m_align = 0;
};
