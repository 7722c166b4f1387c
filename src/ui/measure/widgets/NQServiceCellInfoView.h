// A plain panel of the serving-cell values with a thin light grey border
// (0.5 point), on which a screen places its own labels.
#pragma once

#include <QWidget>

class NQServiceCellInfoView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal BorderWidth = 0.5;

    explicit NQServiceCellInfoView(QWidget* parent = nullptr);

    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
