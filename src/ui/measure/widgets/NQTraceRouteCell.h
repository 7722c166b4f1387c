// One hop of the traceroute screen's list (reuse identifier "Cell", rows 33
// points high): the hop number, the address that answered, the hop's delay
// and a colour mark of its state. The screen fills the fields; the state
// text stays as made (empty). The cell has no behaviour of its own.
#pragma once

#include "platform/ui/TableViewCell.h"

class QLabel;

class NQTraceRouteCell : public TableViewCell {
    Q_OBJECT
public:
    static inline const QString ReuseIdentifier = QStringLiteral("Cell");
    static constexpr int RowHeight = 33;

    explicit NQTraceRouteCell(QWidget* parent = nullptr);

    QLabel* ttl() const { return m_ttl; }
    QLabel* address() const { return m_address; }
    QLabel* duration() const { return m_duration; }
    QLabel* state() const { return m_state; }
    QWidget* stateView() const { return m_stateView; }
    // The mark's colour (its background colour).
    QColor stateColor() const;
    void setStateColor(const QColor& color);

    // Column positions in the 320-point design, shared with the screen's
    // column headings.
    static constexpr qreal TtlX = 12, TtlWidth = 36;
    static constexpr qreal AddressX = 54, AddressWidth = 150;
    static constexpr qreal DurationX = 206, DurationWidth = 62;
    static constexpr qreal StateX = 270, StateWidth = 38;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_ttl;
    QLabel* m_address;
    QLabel* m_duration;
    QLabel* m_state;
    QWidget* m_stateView;
};
