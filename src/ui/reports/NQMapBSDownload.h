// The settings row "基站地图下载" (not on the settings screen): a tap downloads
// the base-station file of the current city under a progress overlay of
// its own, which the stored file's notification (or the download's failure)
// hides.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

#include "radio/NQCellMapRequest.h"

class ProgressHUD;

class NQMapBSDownload : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    ~NQMapBSDownload() override;

private:
    void hideOverlay();
    QPointer<ProgressHUD> m_overlay;
    QPointer<NQCellMapRequest> m_request;
};
