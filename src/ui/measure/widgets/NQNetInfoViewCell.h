// One cell of a grid of network values: a name label over a value label,
// framed by a thin light grey border (0.5 point).
#pragma once

#include <QWidget>

class QLabel;

class NQNetInfoViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal BorderWidth = 0.5;

    explicit NQNetInfoViewCell(QWidget* parent = nullptr);

    QLabel* nameText() const { return m_nameText; }
    QLabel* valueText() const { return m_valueText; }
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_nameText;
    QLabel* m_valueText;
};
