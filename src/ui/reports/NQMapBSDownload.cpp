#include "ui/reports/NQMapBSDownload.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "radio/NQCellMapDownloader.h"
#include "ui/reports/NQSettingsViewController.h"

NQMapBSDownload::~NQMapBSDownload()
{
    // The overlay lies on the settings screen's navigation view: it goes
    // with the row.
    if (m_overlay)
        m_overlay->deleteLater();
}

void NQMapBSDownload::initData()
{
    setCellText(QStringLiteral("基站地图下载"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQMapBSDownload::didSelect()
{
    NQSettingsViewController* screen = vc();
    if (!screen)
        return;
    if (!m_overlay) {
        QWidget* over = screen->navigationController() ? screen->navigationController()->view() : screen->view();
        m_overlay = new ProgressHUD(over);
    }
    m_overlay->setLabelText(QStringLiteral("基站地图数据下载中……"));
    m_overlay->show(true);
    NotificationCenter::defaultCenter().removeObserver(this, NQCellMapDownloader::updateNotification());
    NotificationCenter::defaultCenter().addObserver(this, NQCellMapDownloader::updateNotification(),
                                                    [this](const Notification&) { hideOverlay(); });
    if (m_request)
        return; // a download is under way; its end hides the overlay
    m_request = new NQCellMapRequest(this);
    // A download that stores nothing posts no notification: its end hides
    // the overlay all the same.
    connect(m_request, &NQCellMapRequest::baseStationFileFinished, this, [this](bool) {
        hideOverlay();
        if (m_request)
            m_request->deleteLater();
    });
    m_request->startCityID();
}

void NQMapBSDownload::hideOverlay()
{
    if (m_overlay)
        m_overlay->hide(true);
}
