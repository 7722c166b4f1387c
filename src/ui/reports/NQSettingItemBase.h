// One row of the settings screen: its title, its value and its accessory,
// with two operations a row class overrides: initData() reads the current
// state into the texts, didSelect() acts on a tap. A row is complete as soon
// as it exists: make it with create(), which stores the settings screen and
// then runs initData(). createCell() puts the texts and the accessory into
// a cell and touches nothing else.
//
// Rows are QObjects so that alerts, delayed calls and listeners aimed at a
// row end with it: the settings screen owns its rows and drops them when it
// rebuilds its list.
#pragma once

#include "platform/ui/AlertView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class NQSettingsViewController;
class TableViewCell;
class ViewController;

class NQSettingItemBase : public QObject, public AlertViewDelegate {
    Q_OBJECT
public:
    // The platform's cell accessory codes.
    static constexpr int AccessoryNone = 0;
    static constexpr int AccessoryDisclosureIndicator = 1;
    // Tag of the rows' input alerts; a row answers button 1 of those only.
    static constexpr int kInputAlertTag = 100;

    NQSettingItemBase();
    ~NQSettingItemBase() override;

    template <class Row>
    static std::unique_ptr<Row> create(NQSettingsViewController* vc)
    {
        auto row = std::make_unique<Row>();
        row->initWithSettingsViewController(vc);
        return row;
    }
    // Stores the screen, then initData().
    void initWithSettingsViewController(NQSettingsViewController* vc);

    QString cellText() const { return m_cellText; }
    void setCellText(const QString& text) { m_cellText = text; }
    // May be absent (a null text): the detail label is then empty.
    QString cellDetailText() const { return m_cellDetailText; }
    void setCellDetailText(const QString& text) { m_cellDetailText = text; }
    int accessoryType() const { return m_accessoryType; }
    void setAccessoryType(int type) { m_accessoryType = type; }
    NQSettingsViewController* vc() const;

    void createCell(TableViewCell* cell) const;

    virtual void initData() {}
    virtual void didSelect() {}

protected:
    // An input alert of the rows: one plain text field, "取消" and "确定",
    // tag 100, this row as its delegate. Shown, and returned.
    AlertView* showInputAlert(const QString& title, const QString& message, Qt::InputMethodHints keyboard,
                              const QString& text = QString());
    // The text of an alert's field.
    static QString fieldText(AlertView* alert);
    // Reloads the settings screen's table.
    void reloadTable();
    // Makes the storyboard screen of that identifier, lets configure set it
    // up and pushes it (animated) on the settings screen's navigation
    // stack. Null, with a log line, when the storyboard has no such screen.
    std::shared_ptr<ViewController> pushScreen(const QString& identifier,
                                               const std::function<void(ViewController*)>& configure = {});

private:
    QString m_cellText;
    QString m_cellDetailText;
    int m_accessoryType = AccessoryNone;
    QPointer<NQSettingsViewController> m_vc;
};
