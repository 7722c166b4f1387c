#include "platform/ui/PopupMenu.h"

#include "platform/ui/MenuKeys.h"
#include "platform/ui/Overlay.h"

#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QPointer<PopupMenu>& current()
{
    static QPointer<PopupMenu> menu;
    return menu;
}
} // namespace

PopupMenu::PopupMenu(const QList<Item>& items, std::function<void(int)> onSelect)
    : m_items(items)
    , m_onSelect(std::move(onSelect))
{
}

PopupMenu::~PopupMenu()
{
    if (m_overlay)
        delete m_overlay.data();
}

PopupMenu* PopupMenu::showAtPoint(QWidget* view, const QPoint& point, const QList<Item>& items,
                                  std::function<void(int)> onSelect)
{
    if (PopupMenu* old = visibleMenu())
        old->dismiss();
    auto* menu = new PopupMenu(items, std::move(onSelect));
    menu->m_overlay = new Overlay(view);
    menu->m_overlay->setDimmed(false);
    connect(menu->m_overlay, &Overlay::backgroundTapped, menu, &PopupMenu::dismiss);
    auto* panel = new QFrame(menu->m_overlay);
    panel->setObjectName(QStringLiteral("PopupMenuPanel"));
    panel->setStyleSheet(QStringLiteral(
        "#PopupMenuPanel { background: rgba(40,40,40,235); border-radius: 6px; }"
        "QToolButton { color: white; font-size: 15px; border: none; padding: 8px 14px; text-align: left; }"
        "QToolButton:pressed { background: rgba(255,255,255,40); }"
        "QToolButton[keyCurrent=\"true\"] { background: rgba(255,255,255,55); }"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    QList<QAbstractButton*> rows;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QToolButton(panel);
        button->setText(items[i].title);
        button->setIcon(items[i].image);
        button->setToolButtonStyle(items[i].image.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, menu, [menu, i] { menu->selectItemAtIndex(i); });
        layout->addWidget(button);
        rows.append(button);
    }
    QWidget* host = menu->m_overlay->host();
    QPoint at = view && host ? view->mapTo(host, point) : point;
    const QSize size = panel->sizeHint();
    if (host) {
        at.setX(qBound(4, at.x(), qMax(4, host->width() - size.width() - 4)));
        at.setY(qBound(4, at.y(), qMax(4, host->height() - size.height() - 4)));
    }
    panel->setGeometry(QRect(at, size));
    // The keys choose and close the menu as a desktop menu's do.
    QPointer<PopupMenu> guard(menu);
    new MenuKeys(menu->m_overlay, rows, [guard] {
        if (guard)
            guard->dismiss();
    });
    menu->m_overlay->present();
    menu->m_visible = true;
    current() = menu;
    return menu;
}

QStringList PopupMenu::titles() const
{
    QStringList list;
    for (const Item& item : m_items)
        list.append(item.title);
    return list;
}

void PopupMenu::close()
{
    m_visible = false;
    if (current() == this)
        current() = nullptr;
    if (m_overlay)
        m_overlay->hide();
    deleteLater();
}

void PopupMenu::selectItemAtIndex(int index)
{
    if (!m_visible || index < 0 || index >= m_items.size())
        return;
    auto onSelect = m_onSelect;
    close();
    if (onSelect)
        onSelect(index);
}

void PopupMenu::dismiss()
{
    if (m_visible)
        close();
}

PopupMenu* PopupMenu::visibleMenu()
{
    PopupMenu* menu = current().data();
    return menu && menu->m_visible ? menu : nullptr;
}
