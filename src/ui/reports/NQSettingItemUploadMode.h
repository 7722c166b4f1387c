// The settings row "上传模式" (not on the settings screen): the stored upload
// mode ("打包上传" is stored when none is); a tap opens the single-choice list
// (storyboard "SelectionVCID") with "单个上传" and "打包上传". The mode is only
// stored: nothing else reads it.
#pragma once

#include "ui/reports/NQSelectionViewController.h"
#include "ui/reports/NQSettingItemBase.h"

class NQSettingItemUploadMode : public NQSettingItemBase, public NQSelectionViewControllerDelegate {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    // From the single-choice list.
    void NQSelectionViewControllerSelectedIndex(int index, const QString& type) override;
};
