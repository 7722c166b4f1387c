// Storyboard registrations of the configuration screens and the settings screen.
//
// The group list and the group detail are pushed in code by the screens
// before them; they are also registered under their class names so that
// they can be shown on their own (screenshots). Shown that way they list
// the stored configuration, storing the application's default test script
// first when none is stored yet (as a first start without the server does).
#include "app/MainStoryboard.h"

#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSessionConfigDownloader.h"
#include "config/NQTestScriptReader.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "ui/reports/NQConfigDetailViewController.h"
#include "ui/reports/NQConfigGroups.h"
#include "ui/reports/NQConfigListViewController.h"
#include "ui/reports/NQConfigMainViewController.h"
#include "ui/reports/NQSettingsViewController.h"

#include <QFile>

namespace {

void storeDefaultScriptWhenEmpty()
{
    NQPingConfig ping;
    NQHttpRateConfig rate;
    if (ping.rowCount() > 0 || rate.rowCount() > 0)
        return;
    QFile script(NQSessionConfigDownloader::defaultScriptPath());
    if (script.open(QIODevice::ReadOnly))
        NQTestScriptReader::store(script.readAll());
}

// The group list of the HTTP download rate, titled as the menu titles it.
std::shared_ptr<ViewController> makeGroupList()
{
    storeDefaultScriptWhenEmpty();
    const NQConfigMainViewController::Entry& entry = NQConfigMainViewController::entries().first();
    auto list = std::make_shared<NQConfigListViewController>();
    list->setTaskType(entry.taskType);
    list->navigationItem()->setTitle(entry.listTitle);
    return list;
}

// The detail of the first ping group.
std::shared_ptr<ViewController> makeGroupDetail()
{
    storeDefaultScriptWhenEmpty();
    constexpr int kPing = 3;
    auto detail = std::make_shared<NQConfigDetailViewController>();
    detail->setTaskType(kPing);
    detail->setRow(0);
    detail->setSessionCofig(std::shared_ptr<NQConfigTable>(NQConfigGroups(kPing).recordAt(0)));
    return detail;
}

} // namespace

namespace MainStoryboard {

void registerConfigScreens(Storyboard& board)
{
    board.registerViewController<NQConfigMainViewController>(NQConfigMainViewController::StoryboardIdentifier);
    board.registerViewController<NQSettingsViewController>(NQSettingsViewController::StoryboardIdentifier);
    board.registerViewController(QStringLiteral("NQConfigListViewController"), makeGroupList);
    board.registerViewController(QStringLiteral("NQConfigDetailViewController"), makeGroupDetail);
}

} // namespace MainStoryboard
