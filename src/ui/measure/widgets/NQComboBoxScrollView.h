// The container of the address combo boxes: a touch that begins on its
// background closes every open combo box among its direct children (its
// own height is left alone). The touch is not passed on.
#pragma once

#include <QWidget>

class NQComboBoxScrollView : public QWidget {
    Q_OBJECT
public:
    explicit NQComboBoxScrollView(const QRect& frame, QWidget* parent = nullptr);

    void closeAllTheComBoxView();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
