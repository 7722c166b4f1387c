/*
 * Provides the shared parts of the indoor screens: icons drawn in code, a section header, the fold
 * logic, the signal text and a relay for upload events. A screen adds labels and buttons to a
 * header and then hands over a function that places them, which runs at once and again at each
 * resize. Buttons carry a tag of 100 plus the section and their record, and NQIndoorToggleSection
 * reads both back. The relay brings the uploader's events to the main thread and drops them once
 * the screen is gone.
 */
#include "ui/monitor/NQIndoorSupport.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/NQUIButton.h"
#include "reports/NQSnapshotReader.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int IconSide = 60; // drawn at twice the 30-point button

// A new pixmap has undefined contents, so it is cleared before drawing; otherwise the area around
// the strokes could show leftovers.
QPixmap canvas()
{
    QPixmap pixmap(IconSide, IconSide);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Round caps and joins let lines drawn by separate calls meet without a notch, as at the tip of
// the arrow in drawExpand.
QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGray(0x75, 0x75, 0x75);

QPixmap drawAdd()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(strokePen(kBlue, 4));
    // The pen is 4 wide and reaches 2 beyond the outline, so the ring covers 2 to 58 and is not
    // cut off at the edge of the 60-pixel canvas.
    g.drawEllipse(QRectF(4, 4, 52, 52));
    g.drawLine(QPointF(30, 16), QPointF(30, 44));
    g.drawLine(QPointF(16, 30), QPointF(44, 30));
    return p;
}

QPixmap drawDelete()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The disc is filled without an outline; the white pen set afterwards draws only the bar.
    g.setPen(Qt::NoPen);
    g.setBrush(kRed);
    g.drawEllipse(QRectF(4, 4, 52, 52));
    g.setPen(strokePen(Qt::white, 5));
    g.drawLine(QPointF(17, 30), QPointF(43, 30));
    return p;
}

QPixmap drawExpand()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(strokePen(kGray, 5));
    // The two strokes meet at (30, 37), below their outer ends, so the arrow points down.
    g.drawLine(QPointF(16, 23), QPointF(30, 37));
    g.drawLine(QPointF(30, 37), QPointF(44, 23));
    return p;
}

QPixmap drawCamera()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(strokePen(kBlue, 4));
    QPainterPath body;
    body.addRoundedRect(QRectF(5, 17, 50, 34), 6, 6);
    g.drawPath(body);
    // These three lines form the raised part on top of the body, from y 17 up to y 10 and back.
    g.drawLine(QPointF(21, 17), QPointF(25, 10));
    g.drawLine(QPointF(25, 10), QPointF(35, 10));
    g.drawLine(QPointF(35, 10), QPointF(39, 17));
    g.drawEllipse(QPointF(30, 34), 10, 10);
    return p;
}

QPixmap drawUpload()
{
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(strokePen(kBlue, 4));
    // An upward arrow over an open tray: the shaft and both halves of its head start or end at
    // (30, 12).
    g.drawLine(QPointF(30, 12), QPointF(30, 40));
    g.drawLine(QPointF(19, 23), QPointF(30, 12));
    g.drawLine(QPointF(30, 12), QPointF(41, 23));
    g.drawLine(QPointF(12, 40), QPointF(12, 48));
    g.drawLine(QPointF(12, 48), QPointF(48, 48));
    g.drawLine(QPointF(48, 48), QPointF(48, 40));
    return p;
}

} // namespace

namespace NQIndoorImages {

// The ending ".png" is optional: "upload.png" and "upload" give the same icon. The names are
// matched exactly, and an unknown one gives a null icon.
QIcon icon(const QString& name)
{
    QString base = name;
    if (base.endsWith(QStringLiteral(".png")))
        base.chop(4);
    if (base == QStringLiteral("indooradd"))
        return QIcon(drawAdd());
    if (base == QStringLiteral("indoordel"))
        return QIcon(drawDelete());
    if (base == QStringLiteral("indoorexpanse"))
        return QIcon(drawExpand());
    if (base == QStringLiteral("indoorcamera"))
        return QIcon(drawCamera());
    if (base == QStringLiteral("upload"))
        return QIcon(drawUpload());
    return QIcon();
}

QImage photoPlaceholder(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(strokePen(QColor(0xBD, 0xBD, 0xBD), 2));
    // The frame follows the size asked for: for 100 by 80 it starts at (20, 20) and is 60 by 40,
    // and the peak drawn inside it lies at (50, 36).
    const QRectF frame(size.width() * 0.2, size.height() * 0.25, size.width() * 0.6, size.height() * 0.5);
    g.drawRect(frame);
    g.drawLine(frame.bottomLeft(), QPointF(frame.center().x(), frame.top() + frame.height() * 0.4));
    g.drawLine(QPointF(frame.center().x(), frame.top() + frame.height() * 0.4), frame.bottomRight());
    return image;
}

} // namespace NQIndoorImages

NQIndoorHeaderView::NQIndoorHeaderView(int height, QWidget* parent)
    : QWidget(parent)
{
    // Without this the white set in the palette would not be painted, since a plain child widget
    // does not fill its background by itself.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedHeight(height);
}

// Call this after the labels and buttons have been added, because the function places them through
// captured pointers. It runs at once, as a header that already has its final width may get no
// further resize. It takes only the width because the height is fixed.
void NQIndoorHeaderView::setLayoutFunction(std::function<void(int)> layout)
{
    m_layout = std::move(layout);
    if (m_layout)
        m_layout(width());
}

QLabel* NQIndoorHeaderView::addLabel(int pointSize, const QColor& color)
{
    auto* label = new QLabel(this);
    QFont font = label->font();
    // Despite the parameter's name the size is in pixels, so 18 means 18 pixels whatever the
    // screen's resolution.
    font.setPixelSize(pointSize);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    return label;
}

NQUIButton* NQIndoorHeaderView::addButton(int tag, const QVariant& userInfo, const QString& iconName)
{
    auto* button = new NQUIButton(this);
    button->setProperty("tag", tag);
    button->setUserInfo(userInfo);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    // Without an icon name the button stays an invisible tap area, which is how addFoldButton uses
    // it.
    if (!iconName.isEmpty()) {
        button->setObjectName(iconName);
        button->setIcon(NQIndoorImages::icon(iconName));
        button->setIconSize(QSize(26, 26));
    }
    return button;
}

QLabel* NQIndoorHeaderView::addNameLabel(const QString& text)
{
    QLabel* label = addLabel(18, Qt::black);
    label->setObjectName(QStringLiteral("nameLabel"));
    label->setText(text);
    return label;
}

QLabel* NQIndoorHeaderView::addTimeLabel(const QString& text)
{
    QLabel* label = addLabel(14, Qt::gray);
    label->setObjectName(QStringLiteral("timeLabel"));
    label->setText(text);
    return label;
}

NQUIButton* NQIndoorHeaderView::addFoldButton(int section, const QVariantMap& record)
{
    // The offset of 100 keeps section 0 apart from a missing tag, which reads as 0.
    NQUIButton* button = addButton(100 + section, record);
    button->setObjectName(QStringLiteral("expanseButton"));
    return button;
}

// Closes the open section when its own button is tapped, otherwise opens the tapped one in its
// place. With section 2 open, a button tagged 105 makes section 5 the open one, and a second tap
// on it gives -1 and an empty record. The index and the record change together, as the screens'
// row counts test both; a null sender changes neither.
void NQIndoorToggleSection(const NQUIButton* sender, int& openSection, QVariantMap& openRecord)
{
    if (!sender)
        return;
    const int section = sender->property("tag").toInt() - 100;
    if (openSection == section) {
        openRecord.clear();
        openSection = -1;
    } else {
        openRecord = sender->userInfo().toMap();
        openSection = section;
    }
}

void NQIndoorHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizes can come before a layout function is set, and calling an empty std::function would
    // throw.
    if (m_layout)
        m_layout(width());
}

void NQIndoorHeaderView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter g(this);
    g.fillRect(QRectF(0, height() - 0.5, width(), 0.5), QColor(0xD3, 0xD3, 0xD3));
    g.setPen(QColor(0xD3, 0xD3, 0xD3));
    // The separator lies on the last pixel row, y 47 for a header 48 high.
    g.drawLine(0, height() - 1, width(), height() - 1);
}

QString NQIndoorSignalText(int signalSnapshotId)
{
    const NQSnapshotReader snapshot(signalSnapshotId);
    // A value the snapshot lacks becomes an empty text, so the labels of the line stay: with
    // nothing known it reads "eNBID:/ci: 场强:".
    const auto value = [&](int key) {
        const QVariant v = snapshot.key(key);
        return v.isValid() && !v.isNull() ? v.toString() : QString();
    };
    return QStringLiteral("eNBID:%1/ci:%2 场强:%3").arg(value(47), value(10), value(23));
}

// The target is kept as a plain pointer without a check of its own, so it has to live at least as
// long as the screen; a screen that passes itself for both meets this.
NQIndoorUploadRelay::NQIndoorUploadRelay(QObject* screen, LogUploaderDelegate* target)
    : m_screen(screen)
    , m_target(target)
{
}

// On the main thread the reaction runs before this returns; from another thread it is posted and
// the caller does not wait. The closure holds copies and not the relay, so a posted call does not
// need the relay to exist still. The screen is tested when the call runs, not when it is posted,
// because it may go in between.
void NQIndoorUploadRelay::forward(std::function<void(LogUploaderDelegate*)> reaction)
{
    const QPointer<QObject> screen = m_screen;
    LogUploaderDelegate* target = m_target;
    auto run = [screen, target, reaction = std::move(reaction)] {
        if (screen)
            reaction(target);
    };
    if (MainThread::isMainThread())
        run();
    else
        MainThread::post(std::move(run));
}

void NQIndoorUploadRelay::onLogUploadStart()
{
    forward([](LogUploaderDelegate* s) { s->onLogUploadStart(); });
}

void NQIndoorUploadRelay::onLogUploadSuccess()
{
    forward([](LogUploaderDelegate* s) { s->onLogUploadSuccess(); });
}

void NQIndoorUploadRelay::onLogUploadFailed()
{
    forward([](LogUploaderDelegate* s) { s->onLogUploadFailed(); });
}

void NQIndoorUploadRelay::onLogUploadTimeout()
{
    forward([](LogUploaderDelegate* s) { s->onLogUploadTimeout(); });
}

void NQIndoorUploadRelay::onLogUploadFinished(const QVariantMap& counts)
{
    // The counts are captured by value, since the caller's map may be gone when a posted call
    // runs.
    forward([counts](LogUploaderDelegate* s) { s->onLogUploadFinished(counts); });
}
