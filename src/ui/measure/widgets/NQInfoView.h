// One measured value on a test screen: a group of three labels (value,
// unit, caption). setValue(value, type) formats a number by a display type:
// a transfer rate with an automatic bps / Kbps / Mbps unit, a peak rate
// that only rises, a byte count with B / KB / MB, a plain number or a delay
// in ms. The static rateText()/sizeText() are the system's rate and size
// display rules, shared with the drawn rate panels.
#pragma once

#include <QString>
#include <QWidget>
#include <utility>

class QLabel;

class NQInfoView : public QWidget {
    Q_OBJECT
public:
    // Display types of setValue().
    enum DisplayType : int {
        Rate = 0,          // bytes per second, shown as bits per second
        PeakRate = 1,      // bytes per second; shows the largest value given
        RedrawOnly = 2,    // no text changes
        CurrentRate = 3,   // as Rate
        ByteCount = 4,     // bytes, shown as B / KB / MB
        PlainNumber = 5,   // "%.0f", unit untouched
        Milliseconds = 6,  // "%.0f" with "ms"
    };

    // Value "0", unit "bps", empty caption.
    explicit NQInfoView(QWidget* parent = nullptr);
    ~NQInfoView() override;

    void setTitle(const QString& title);
    // Any other type (also a negative one) is shown as Rate.
    void setValue(double value, int type);

    QLabel* valueLabel() const { return m_valueLabel; }
    QLabel* unitLabel() const { return m_unitLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }

    // The peak of PeakRate in bits per second; 0 = no peak yet.
    double maxSpeed() const { return m_maxSpeed; }
    void setMaxSpeed(double bitsPerSecond) { m_maxSpeed = bitsPerSecond; }

    // Value text and unit of a rate in bits per second: "%.0f" "bps" below
    // 1024, "%.2f" "Kbps" below 1048576, else "%.2f" "Mbps".
    static std::pair<QString, QString> rateText(double bitsPerSecond);
    // Value text and unit of a byte count: "B", "KB", "MB" in steps of 1024.
    static std::pair<QString, QString> sizeText(double bytes);

    QSize sizeHint() const override { return QSize(100, 50); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutLabels();

    QLabel* m_valueLabel = nullptr;
    QLabel* m_unitLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    double m_maxSpeed = 0;
};
