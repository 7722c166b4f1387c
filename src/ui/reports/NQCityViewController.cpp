/*
 * Lets the user pick a home city from a property list of provinces. Section 0 shows the city
 * stored now, and province i of the loaded list is section i + 1, which is why the table methods
 * subtract one. A tap on a city records the province and city names and asks for confirmation,
 * through a callback or the alert delegate depending on the system version. Both ways end in
 * confirm(), which stores the choice and, after a short delay, has the table reloaded, the
 * delegate told and the picker popped. The list path and version overrides are static and so
 * shared by all pickers.
 */
#include "ui/reports/NQCityViewController.h"

#include "config/NQCitySIDLookup.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCity, "plenvix.city")

namespace {

// Returns a reference to a function-local static, so reader and setter share one value that is
// built on first use, whatever the order of static initialisation.
QString& provincesPathOverride()
{
    static QString path;
    return path;
}

std::function<double()>& systemVersionSource()
{
    static std::function<double()> source;
    return source;
}

double systemVersion()
{
    // An installed source takes precedence; an empty std::function tests false and falls through
    // to the device's own version.
    if (systemVersionSource())
        return systemVersionSource()();
    return DeviceInfo::getOSVersion().toDouble();
}

} // namespace

void NQCityViewController::setProvincesPath(const QString& path)
{
    provincesPathOverride() = path;
}

void NQCityViewController::setSystemVersionSource(std::function<double()> source)
{
    systemVersionSource() = std::move(source);
}

NQCityViewController::NQCityViewController()
    : TableViewController(TableView::Style::Plain)
{
    setTitle(Title);
}

QObject* NQCityViewController::delegateObject() const
{
    // The delegate interface does not derive from QObject, so this is a cross-cast: it gives null
    // when the implementing class is not a QObject as well.
    return dynamic_cast<QObject*>(m_delegate.get());
}

void NQCityViewController::setDelegateObject(QObject* object)
{
    // An object that does not implement the interface sets the delegate to null, which also drops
    // one set earlier.
    m_delegate = dynamic_cast<NQCityViewControllerDelegate*>(object);
}

void NQCityViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->setObjectName(QStringLiteral("selfTableView"));
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Default);
    loadProvinces();
}

void NQCityViewController::loadProvinces()
{
    // All three lists are rebuilt from empty, so loading again does not double the entries.
    m_provArray.clear();
    m_provIndexArray.clear();
    // Entry k (k >= 1) is the initial of the province shown in section k.
    m_provIndexOriginal = QStringList{CurrentIndexTitle};

    const QString path = provincesPathOverride().isEmpty() ? NQCitySIDLookup::provinceListResource()
                                                           : provincesPathOverride();
    QString error;
    const QVariant list = PropertyList::readFile(path, &error);
    // On a missing or malformed list the picker still works with section 0 alone, since the lists
    // were reset above.
    if (list.typeId() != QMetaType::QVariantList) {
        qCWarning(lcCity) << "city picker: no province list:" << (error.isEmpty() ? QStringLiteral("not a list") : error);
        return;
    }
    // Only province entries that are dictionaries are shown; anything else
    // in the file would be a section without a name or cities.
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        m_provArray.append(entry);
        // A PINYIN of "beijing" gives "B". The initial goes into m_provIndexOriginal even when
        // empty or repeated, because positions there must match section numbers, while
        // m_provIndexArray takes each initial once for the index strip. Initials B, A, B give {当前,
        // B, A, B} and {B, A}.
        const QString initial = entry.toMap().value(QStringLiteral("PINYIN")).toString().left(1).toUpper();
        m_provIndexOriginal.append(initial);
        if (!initial.isEmpty() && !m_provIndexArray.contains(initial))
            m_provIndexArray.append(initial);
    }
}

QVariantMap NQCityViewController::province(int index) const
{
    // An index out of range gives an empty map, so the city list and the names taken from it come
    // out empty without further checks.
    return m_provArray.value(index).toMap();
}

QVariantList NQCityViewController::citiesOf(int index) const
{
    return province(index).value(QStringLiteral("cities")).toList();
}

int NQCityViewController::numberOfSectionsInTableView(TableView*)
{
    return 1 + int(m_provArray.size());
}

int NQCityViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    if (section == 0)
        return 1;
    return int(citiesOf(section - 1).size());
}

TableViewCell* NQCityViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Default, CellIdentifier);
    // Read from the stored setting at drawing time, so a reload after a confirmed choice shows the
    // new city.
    if (indexPath.section == 0)
        cell->textLabel()->setText(NQUtils::getPhoneLocationCity());
    else
        cell->textLabel()->setText(
            citiesOf(indexPath.section - 1).value(indexPath.row).toMap().value(QStringLiteral("CityName")).toString());
    return cell;
}

QString NQCityViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    if (section == 0)
        return QStringLiteral("当前归属地");
    return province(section - 1).value(QStringLiteral("ProvinceName")).toString();
}

QStringList NQCityViewController::sectionIndexTitlesForTableView(TableView*)
{
    return QStringList{CurrentIndexTitle} + m_provIndexArray;
}

// With sections {当前, B, A, B}, "B" leads to section 1 and "A" to section 2. An unknown title makes
// indexOf return -1, which is raised to 0.
int NQCityViewController::tableViewSectionForSectionIndexTitle(TableView*, const QString& title, int)
{
    // The first province with that initial; "当前" is section 0.
    return qMax(0, int(m_provIndexOriginal.indexOf(title)));
}

void NQCityViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0)
        return;
    // Kept in members because the alert is answered later, and confirm() reads them then.
    m_selectProv = province(indexPath.section - 1).value(QStringLiteral("ProvinceName")).toString();
    m_selectCity =
        citiesOf(indexPath.section - 1).value(indexPath.row).toMap().value(QStringLiteral("CityName")).toString();

    const QString title = QStringLiteral("设置归属地");
    const QString message = QStringLiteral("设置新的归属地为:%1-%2").arg(m_selectProv, m_selectCity);
    // The comparison is strict: 8.0 itself takes the delegate path below, 8.1 the callback path.
    if (systemVersion() > 8.0) {
        // The newer confirmation: its buttons act by themselves.
        if (m_alertController)
            m_alertController->dismissWithClickedButtonIndex(0, false);
        auto* alert = new AlertView(title, message, nullptr, QStringLiteral("取消"), {QStringLiteral("确定")});
        m_alertController = alert;
        QPointer<NQCityViewController> self = this;
        // Index 0 is the cancel button and 1 is "确定", so only 1 stores the choice.
        connect(alert, &AlertView::clickedButtonAtIndex, this, [self](int index) {
            if (self && index == 1)
                self->confirm();
        });
        alert->show();
        return;
    }
    // Here the picker is the alert's delegate; the tag is how alertViewClickedButtonAtIndex
    // recognises this alert.
    auto* alert = new AlertView(title, message, this, QStringLiteral("取消"), {QStringLiteral("确定")});
    alert->setTag(ConfirmTag);
    alert->show();
}

void NQCityViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    if (alertView->tag() == ConfirmTag && buttonIndex == 1)
        confirm();
}

void NQCityViewController::confirm()
{
    if (m_isCommingRegister)
        NQUtils::setPhoneLocationProv(m_selectProv, m_selectCity, true, false);
    else
        NQUtils::setPhoneLocationProv(m_selectProv, m_selectCity, true);
    // Closing from a timer lets the alert's click handler return before the picker is popped.
    ReceiverTimer::singleShot(this, CloseDelayMs, [this] { updateUI(); });
}

void NQCityViewController::updateUI()
{
    tableView()->reloadData();
    if (NQCityViewControllerDelegate* delegate = m_delegate.get())
        delegate->NQCityChanges();
    // Only the picker itself is closed, never a screen pushed over it.
    NavigationController* navigation = navigationController();
    // Looked at after the delegate call, so any navigation the delegate did is taken into account.
    if (navigation && navigation->topViewController() == this)
        navigation->popViewControllerAnimated(true);
}
