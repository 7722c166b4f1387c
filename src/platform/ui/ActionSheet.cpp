#include "platform/ui/ActionSheet.h"

#include "platform/ui/MenuKeys.h"
#include "platform/ui/Overlay.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPointer<ActionSheet>& current()
{
    static QPointer<ActionSheet> sheet;
    return sheet;
}

// The keys of a shown sheet, as a desktop menu's: Up and Down through its
// buttons (a bottom sheet's cancel button last), Return to choose, Escape
// to close without a choice (MenuKeys).
void answerKeys(ActionSheet* sheet, QWidget* layer, const QList<QAbstractButton*>& rows)
{
    QPointer<ActionSheet> guard(sheet);
    new MenuKeys(layer, rows, [guard] {
        if (guard)
            guard->dismiss();
    });
}
} // namespace

ActionSheet::ActionSheet(const QString& title, QObject* parent)
    : QObject(parent)
    , m_title(title)
{
}

ActionSheet::~ActionSheet()
{
    if (m_overlay)
        delete m_overlay.data();
}

int ActionSheet::addButton(const QString& title, std::function<void()> handler)
{
    m_buttons.append({title, std::move(handler)});
    return int(m_buttons.size()) - 1;
}

QStringList ActionSheet::buttonTitles() const
{
    QStringList list;
    for (const Button& button : m_buttons)
        list.append(button.title);
    return list;
}

QWidget* ActionSheet::panel() const
{
    return m_panel.data();
}

void ActionSheet::build(QWidget* view)
{
    m_overlay = new Overlay(view);
    connect(m_overlay, &Overlay::backgroundTapped, this, [this] { dismiss(); });
    m_panel = new QFrame(m_overlay);
    m_panel->setObjectName(QStringLiteral("ActionSheetPanel"));
    m_panel->setStyleSheet(QStringLiteral(
        "#ActionSheetPanel { background: #f9f9f9; border-radius: %1px; }"
        "QLabel { color: #8e8e93; font-size: 13px; padding: 8px; }"
        "QPushButton { border: none; border-top: 1px solid #d8d8dc; color: #007aff; font-size: 16px;"
        "  min-height: 42px; padding: 0 16px; background: transparent; text-align: center; }"
        "QPushButton:pressed { background: #e6e6ea; }"
        "QPushButton[keyCurrent=\"true\"] { background: #e6e6ea; }")
                               .arg(m_cornerRadius));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_title.isEmpty()) {
        auto* label = new QLabel(m_title, m_panel);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    for (int i = 0; i < m_buttons.size(); ++i) {
        auto* button = new QPushButton(m_buttons[i].title, m_panel);
        if (i == 0 && m_title.isEmpty())
            button->setStyleSheet(QStringLiteral("border-top: none;"));
        connect(button, &QPushButton::clicked, this, [this, i] { clickButtonAtIndex(i); });
        layout->addWidget(button);
    }
}

void ActionSheet::showAtPoint(QWidget* view, const QPoint& point)
{
    if (m_visible)
        return;
    build(view);
    m_overlay->setDimmed(false);
    m_panel->adjustSize();
    QWidget* host = m_overlay->host();
    QPoint at = view && host ? view->mapTo(host, point) : point;
    const QSize size = m_panel->sizeHint();
    if (host) {
        at.setX(qBound(4, at.x(), qMax(4, host->width() - size.width() - 4)));
        at.setY(qBound(4, at.y(), qMax(4, host->height() - size.height() - 4)));
    }
    m_panel->setGeometry(QRect(at, size));
    answerKeys(this, m_overlay, m_panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly));
    m_overlay->present();
    m_visible = true;
    current() = this;
}

void ActionSheet::showFromBottom(QWidget* view)
{
    if (m_visible)
        return;
    build(view);
    QList<QAbstractButton*> rows = m_panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    auto* column = new QVBoxLayout(m_overlay);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(m_panel);
    if (!m_cancelTitle.isEmpty()) {
        auto* cancel = new QPushButton(m_cancelTitle, m_overlay);
        cancel->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; border-radius: %1px; color: #007aff; font-size: 16px;"
            " font-weight: bold; min-height: 44px; border: none; }"
            "QPushButton[keyCurrent=\"true\"] { background: #e6e6ea; }")
                                  .arg(m_cornerRadius));
        connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
        column->addWidget(cancel);
        rows.append(cancel);
    }
    answerKeys(this, m_overlay, rows);
    m_overlay->present();
    m_visible = true;
    current() = this;
}

void ActionSheet::close(int index)
{
    if (!m_visible)
        return;
    m_visible = false;
    if (current() == this)
        current() = nullptr;
    if (m_overlay)
        m_overlay->hide();
    emit dismissed(index);
    deleteLater();
}

void ActionSheet::clickButtonAtIndex(int index)
{
    if (!m_visible || index < 0 || index >= m_buttons.size())
        return;
    std::function<void()> handler = m_buttons[index].handler;
    close(index);
    if (handler)
        handler();
}

void ActionSheet::dismiss()
{
    close(-1);
}

ActionSheet* ActionSheet::visibleSheet()
{
    ActionSheet* sheet = current().data();
    return sheet && sheet->m_visible ? sheet : nullptr;
}
