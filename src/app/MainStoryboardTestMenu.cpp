// Storyboard registrations of the test menu pages, test-type pages and target selection.
//
// Under the screenshot command the test-type pages and the target selection
// show a sample set of page-test targets, written into a temporary database
// of their own (the tester's store is never opened); anywhere else they
// read the store as it is.
#include "app/MainStoryboard.h"

#include "config/NQHttpConfig.h"
#include "core/NQDatabase.h"
#include "platform/ui/Storyboard.h"
#include "ui/measure/home/NQSeedTypeSelectionTableViewController.h"
#include "ui/measure/home/NQSessionSelectionViewController.h"
#include "ui/measure/home/NQTaskMainPagesViewController.h"
#include "ui/measure/home/NQTaskMainViewController.h"
#include "ui/measure/home/NQTaskSessionPagesViewController.h"

#include <QTemporaryDir>

namespace {

bool isScreenshotRun()
{
    return MainStoryboard::showsSamples();
}

// The page-test targets of the sample, one selected item.
void openSampleTargets()
{
    static QTemporaryDir folder;
    static bool filled = false;
    if (filled || !folder.isValid())
        return;
    filled = true;
    NQDatabase::sharedInstance().reopen(folder.filePath(QStringLiteral("data.sqlite")));
    const QList<QPair<QString, QString>> sites = {
        {QStringLiteral("百度"), QStringLiteral("http://www.baidu.com/")},
        {QStringLiteral("淘宝"), QStringLiteral("http://www.taobao.com/")},
        {QStringLiteral("腾讯"), QStringLiteral("http://www.qq.com/")},
        {QStringLiteral("新浪"), QStringLiteral("http://www.sina.com.cn/")},
        {QStringLiteral("网易"), QStringLiteral("http://www.163.com/")},
        {QStringLiteral("优酷"), QStringLiteral("http://www.youku.com/")},
    };
    for (const auto& [name, dest] : sites) {
        NQHttpConfig target;
        target.setID(1);
        target.setName(QStringLiteral("门户网站"));
        target.setDesName(name);
        target.setDest(dest);
        target.setCount(1);
        target.setTimeout(30);
        target.setIsSelect(1);
        target.commit();
    }
}

} // namespace

namespace MainStoryboard {

void registerTestMenuScreens(Storyboard& board)
{
    // The home screen's "功能入口" opens the two-page container.
    board.registerViewController<NQTaskMainPagesViewController>(NQTaskMainPagesViewController::StoryboardIdentifier);
    board.registerViewController<NQTaskMainPagesViewController>(QStringLiteral("NQTaskMainPagesViewController"));
    board.registerViewController<NQTaskMainViewController>(NQTaskMainViewController::StoryboardIdentifier);
    // The pusher sets the test type before the screen loads; until then
    // both screens stand for the HTTP page test.
    board.registerViewController(NQTaskSessionPagesViewController::StoryboardIdentifier, [] {
        if (isScreenshotRun())
            openSampleTargets();
        auto screen = std::make_shared<NQTaskSessionPagesViewController>();
        screen->setTaskType(4);
        return screen;
    });
    board.registerViewController(NQSessionSelectionViewController::StoryboardIdentifier, [] {
        if (isScreenshotRun())
            openSampleTargets();
        auto screen = std::make_shared<NQSessionSelectionViewController>();
        screen->setTaskType(4);
        return screen;
    });
    board.registerViewController<NQSeedTypeSelectionTableViewController>(
        NQSeedTypeSelectionTableViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
