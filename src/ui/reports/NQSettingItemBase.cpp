/*
 * Carries what the settings rows share: holding their texts, filling a cell, asking for input and
 * opening another screen. State flows one way: a row class writes its texts, createCell() copies
 * them into a cell, and reloadTable() makes the table ask again. The settings screen is held by a
 * weak pointer, so the operations that need it check it first and do nothing once it is gone.
 */
#include "ui/reports/NQSettingItemBase.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "ui/reports/NQSettingsViewController.h"

#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettings, "plenvix.settings")

NQSettingItemBase::NQSettingItemBase() = default;

NQSettingItemBase::~NQSettingItemBase() = default;

void NQSettingItemBase::initWithSettingsViewController(NQSettingsViewController* vc)
{
    // Stored first, so that an initData() override can already use vc().
    m_vc = vc;
    initData();
}

NQSettingsViewController* NQSettingItemBase::vc() const
{
    return m_vc.data();
}

void NQSettingItemBase::createCell(TableViewCell* cell) const
{
    if (!cell)
        return;
    cell->textLabel()->setText(m_cellText);
    if (QLabel* detail = cell->detailTextLabel())
        detail->setText(m_cellDetailText);
    // Only code 1 gives an indicator; every other code ends as no accessory.
    cell->setAccessoryType(m_accessoryType == AccessoryDisclosureIndicator ? TableViewCell::Accessory::DisclosureIndicator
                                                                           : TableViewCell::Accessory::None);
}

AlertView* NQSettingItemBase::showInputAlert(const QString& title, const QString& message,
                                             Qt::InputMethodHints keyboard, const QString& text)
{
    // The cancel title is button 0 and "确定" button 1, the index the rows test for in their click
    // handler.
    auto* alert = new AlertView(title, message, this, QStringLiteral("取消"), {QStringLiteral("确定")});
    alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
    alert->setTag(kInputAlertTag);
    if (TextField* field = alert->textFieldAtIndex(0)) {
        field->setInputMethodHints(keyboard);
        field->setText(text);
    }
    alert->show();
    return alert;
}

QString NQSettingItemBase::fieldText(AlertView* alert)
{
    TextField* field = alert ? alert->textFieldAtIndex(0) : nullptr;
    return field ? field->text() : QString();
}

void NQSettingItemBase::reloadTable()
{
    if (m_vc && m_vc->selfTableView())
        m_vc->selfTableView()->reloadData();
}

std::shared_ptr<ViewController> NQSettingItemBase::pushScreen(const QString& identifier,
                                                              const std::function<void(ViewController*)>& configure)
{
    NQSettingsViewController* screen = vc();
    if (!screen || !screen->navigationController())
        return nullptr;
    // The settings screen's own storyboard is preferred; the main one serves a screen that has
    // none.
    Storyboard& board = screen->storyboard() ? *screen->storyboard()
                                             : Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    // Asked before the screen is made, so an unknown identifier ends in a log line and a null
    // result.
    if (!board.hasViewController(identifier)) {
        qCInfo(lcSettings) << "settings: no screen" << identifier << "in the storyboard; nothing opened";
        return nullptr;
    }
    std::shared_ptr<ViewController> next = board.instantiateViewControllerWithIdentifier(identifier);
    if (!next)
        return nullptr;
    // Runs before the push, so titles, options and delegates are in place when the screen first
    // appears. The pointer it gets is not an owning one.
    if (configure)
        configure(next.get());
    screen->navigationController()->pushViewController(next, true);
    return next;
}
