/*
 * Keeps a choice of two texts in the user defaults and edits it through the single-choice list.
 * The text itself is what is stored, so each constant serves as option, stored value and row
 * detail at once. The list answers through the delegate method, which stores the choice
 * immediately and refreshes the row in a posted call.
 */
#include "ui/reports/NQSettingItemUploadMode.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"

namespace {
const QString kSingle = QStringLiteral("单个上传");
const QString kPacked = QStringLiteral("打包上传");
} // namespace

void NQSettingItemUploadMode::initData()
{
    UserDefaults& defaults = UserDefaults::standard();
    // Only an absent mode is filled in; a stored one is kept.
    if (defaults.stringForKey(DefaultsKeys::UploadMode).isNull())
        defaults.setString(kPacked, DefaultsKeys::UploadMode);
    setCellText(QStringLiteral("上传模式"));
    setCellDetailText(defaults.stringForKey(DefaultsKeys::UploadMode));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQSettingItemUploadMode::didSelect()
{
    const bool packed = UserDefaults::standard().stringForKey(DefaultsKeys::UploadMode) == kPacked;
    QPointer<NQSettingItemUploadMode> self = this;
    pushScreen(NQSelectionViewController::StoryboardIdentifier, [self, packed](ViewController* opened) {
        auto* list = qobject_cast<NQSelectionViewController*>(opened);
        if (!list)
            return;
        list->setType(QStringLiteral("上传模式"));
        list->setTypeArray({kSingle, kPacked});
        // The indexes follow the order of the options above, and the delegate method maps them
        // back the same way. A stored text other than kPacked marks row 0.
        list->setCurrentSelect(packed ? 1 : 0);
        list->setDelegate(self.data());
    });
}

void NQSettingItemUploadMode::NQSelectionViewControllerSelectedIndex(int index, const QString&)
{
    UserDefaults::standard().setString(index == 0 ? kSingle : kPacked, DefaultsKeys::UploadMode);
    QPointer<NQSettingItemUploadMode> self = this;
    // The row may be dropped before the posted call runs, hence the weak pointer and its check.
    // The text must be renewed before the reload, which copies it into the cell.
    MainThread::post(this, [self] {
        if (!self)
            return;
        self->setCellDetailText(UserDefaults::standard().stringForKey(DefaultsKeys::UploadMode));
        self->reloadTable();
    });
}
