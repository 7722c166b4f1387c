// The keyboard of a list-like layer (a popup menu, an action sheet, the
// share sheet), as a desktop menu answers it: Up and Down (and Tab,
// Shift+Tab) move the current row, wrapping at the ends; Home and End go to
// the first and last row; Return, Enter and Space choose the current row;
// Escape closes the layer without a choice. Every other key is taken too:
// while the layer is open the keys are its, not the screen's below.
//
// No row is current when the layer opens (a tap opened it); the first Down
// makes the first row current, the first Up the last. The current row is
// marked with the dynamic property "keyCurrent", which the layer's style
// sheet draws. The rows take no focus of their own, so the layer keeps it
// and gives it back when it closes (Overlay).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QKeyEvent;
class QWidget;

class MenuKeys : public QObject {
    Q_OBJECT
public:
    // layer: the widget that holds the focus while the layer is open (its
    // overlay); rows: the choices in their order on screen; close: what
    // Escape does.
    MenuKeys(QWidget* layer, const QList<QAbstractButton*>& rows, std::function<void()> close);

    int currentIndex() const { return m_current; }
    // The property that marks the current row.
    static constexpr const char* CurrentProperty = "keyCurrent";
    // The property set on the layer while it answers the keys this way.
    static constexpr const char* LayerProperty = "menuKeys";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QKeyEvent* key);
    void move(int step);
    void setCurrent(int index);

    QPointer<QWidget> m_layer;
    QList<QPointer<QAbstractButton>> m_rows;
    std::function<void()> m_close;
    int m_current = -1;
};
