// The city picker (storyboard identifier "NQCityViewController"): the home
// city stored now, then every province of the list that ships with the
// application ("Provinces.plist") as a section of its cities, in the
// file's order, with a section index of "当前" and the provinces' initials.
// A tapped city is confirmed in an alert ("设置归属地"); a confirmed choice
// is stored as the tester's home province and city, the delegate is told
// (NQCityChanges) and the picker closes itself.
//
// Opened by the registration screen (isCommingRegister set: the
// registration request carries the location, so nothing is uploaded here)
// and by the settings screen (a new home location starts the registration
// upload that sends it to the test server).
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>

class NQCityViewControllerDelegate {
public:
    virtual ~NQCityViewControllerDelegate() = default;
    // A new home location has been stored.
    virtual void NQCityChanges() = 0;
};

class NQCityViewController : public TableViewController, public AlertViewDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isCommingRegister READ isCommingRegister WRITE setIsCommingRegister)
    // The delegate for openers that hand it over as an object: taken when
    // it implements NQCityViewControllerDelegate.
    Q_PROPERTY(QObject* delegate READ delegateObject WRITE setDelegateObject)
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQCityViewController");
    static inline const QString CellIdentifier = QStringLiteral("Cell");
    static inline const QString Title = QStringLiteral("归属地城市");
    static inline const QString CurrentIndexTitle = QStringLiteral("当前");
    static constexpr int ConfirmTag = 100;
    // The pause between a confirmed choice and the picker closing.
    static constexpr int CloseDelayMs = 10;

    NQCityViewController();

    bool isCommingRegister() const { return m_isCommingRegister; }
    void setIsCommingRegister(bool on) { m_isCommingRegister = on; }
    // Not kept alive: the opener lies below the picker in the navigation
    // stack and outlives it.
    NQCityViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(NQCityViewControllerDelegate* delegate) { m_delegate = delegate; }
    QObject* delegateObject() const;
    void setDelegateObject(QObject* object);

    TableView* selfTableView() { return tableView(); }
    const QVariantList& provArray() const { return m_provArray; }
    const QStringList& provIndexArray() const { return m_provIndexArray; }
    const QStringList& provIndexOriginal() const { return m_provIndexOriginal; }
    QString selectProv() const { return m_selectProv; }
    QString selectCity() const { return m_selectCity; }
    // The confirmation on systems newer than 8.0, while it shows.
    AlertView* alertController() const { return m_alertController.data(); }

    // Reloads the table, tells the delegate and closes the picker.
    void updateUI();

    // Where the province list is read from (tests point it at a file of
    // their own; empty restores the application's resource).
    static void setProvincesPath(const QString& path);
    // The system version that picks the kind of confirmation (tests);
    // an empty function restores the real one.
    static void setSystemVersionSource(std::function<double()> source);

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    QStringList sectionIndexTitlesForTableView(TableView* tableView) override;
    int tableViewSectionForSectionIndexTitle(TableView* tableView, const QString& title, int index) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

protected:
    void viewDidLoad() override;

private:
    void loadProvinces();
    QVariantMap province(int index) const;
    QVariantList citiesOf(int index) const;
    void confirm();

    QVariantList m_provArray;
    QStringList m_provIndexArray;
    QStringList m_provIndexOriginal;
    QString m_selectProv;
    QString m_selectCity;
    QPointer<AlertView> m_alertController;
    bool m_isCommingRegister = false;
    WeakDelegate<NQCityViewControllerDelegate> m_delegate;
};
