// Storyboard registrations of the registration, city picker and single-choice list.
#include "app/MainStoryboard.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQRegisterViewController.h"
#include "ui/reports/NQSelectionViewController.h"

namespace MainStoryboard {

void registerRegistrationScreens(Storyboard& board)
{
    // The registration screen comes inside its own navigation controller,
    // which the home screen presents.
    board.registerViewController<NQRegisterViewController>(QStringLiteral("NQRegisterViewController"));
    board.registerViewController(NQRegisterViewController::NavigationIdentifier, [&board] {
        return std::make_shared<NavigationController>(
            board.instantiateViewControllerWithIdentifier(QStringLiteral("NQRegisterViewController")));
    });
    board.registerViewController<NQCityViewController>(NQCityViewController::StoryboardIdentifier);
    board.registerViewController<NQSelectionViewController>(NQSelectionViewController::StoryboardIdentifier);
    // The single-choice list as the upload-mode setting shows it: openers
    // fill the list themselves, this one is for pictures of the screen.
    board.registerViewController(QStringLiteral("NQSelectionViewController"), [] {
        auto list = std::make_shared<NQSelectionViewController>();
        list->setType(QStringLiteral("上传模式"));
        list->setTypeArray({QStringLiteral("单个上传"), QStringLiteral("打包上传")});
        list->setCurrentSelect(0);
        return list;
    });
}

} // namespace MainStoryboard
