// The live screen of the FTP tests: both directions (task type 0), download
// (1) and upload (2); storyboard identifier = class name. The runner sets
// the FTP type before the view loads. A speed gauge and the current-rate
// view show the interface rate of each report; value views show the peak
// and average rates and the transferred and total sizes (in both-directions
// mode the four views are the upload and download peak and average, each
// pair written only while a session of its direction runs); a progress bar
// and one text line show the file progress and the transfer's progress and
// log lines. The FTP tasks step their sessions themselves.
//
// Stop: the stop item turns "正在取消" and the task is cancelled; its rows
// are closed (deleted when it stored no result); the cancel alert's button pops an auto-back screen. At the end
// the gauge, the current rate and the progress bar go back to 0 while the
// other views keep their last values. A transfer that failed (its last report
// carries "result" "0") shows the average it is stored with, 0, and ends the
// test as failed: the stop item "测试失败", and the end alert and the info
// line "FTP测试失败" with the first failure's text under it; so does a test
// whose stored rows all failed (NQBaseViewController).
//
// The figures are those of the target on screen: each target starts its
// current rate, gauge, progress, sizes, average and peak from nothing (in
// both-directions mode the pair of its direction), so that a failed target
// never shows an earlier target's peak beside its own zeros. Main thread
// only.
#pragma once

#include "ui/measure/live/NQBaseViewController.h"

class NQDesignCanvas;
class NQGaugeView;
class NQInfoView;
class NQNetWorkTypeLabel;
class NQTimerLabel;
class ProgressView;
class QLabel;

class NQFtpViewController : public NQBaseViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQFtpViewController");
    static constexpr int CloseDelayMs = 2000;
    static inline const QString FinishedText = QStringLiteral("测试完成");
    // The end text of a test of which a transfer failed.
    static inline const QString FailedText = QStringLiteral("FTP测试失败");

    NQFtpViewController();

    int ftpType() const { return m_ftpType; }
    void setFtpType(int type) override { m_ftpType = type; }
    bool isUpload() const { return m_isUpload; }

    void onStartButtonClick() override;

    // Task events.
    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskLog(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;

    // Every button of the screen's alerts pops an auto-back screen.
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    // Sets the gauge to a rate in bytes per second (as kilobits per second).
    void roateGaugeView(double bytesPerSecond);

    // What the screen shows (tests and screenshots read these).
    NQGaugeView* gaugeView() const { return m_gaugeView; }
    NQInfoView* speed() const { return m_speed; }
    NQInfoView* maxSpeedLabel() const { return m_maxSpeedLabel; }
    NQInfoView* avgSpeed() const { return m_avgSpeed; }
    NQInfoView* totalFileSizeLabel() const { return m_totalFileSizeLabel; }
    NQInfoView* totalTransferSizeLabel() const { return m_totalTransferSizeLabel; }
    QLabel* taskInfo() const { return m_taskInfo; }
    ProgressView* fileProgress() const { return m_fileProgress; }
    QLabel* serverAddress() const { return m_serverAddress; }
    QLabel* serverAddressTitle() const { return m_serverAddressTitle; }
    NQTimerLabel* taskTimerLabel() const { return m_taskTimerLabel; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void stopForCannotRun(const QVariantMap& info) override;

private:
    void initGauge();
    // The direction of a target row: download when its TransMode is "1".
    static bool isUploadRow(const class NQConfigTable* row);
    // The end text: the finished text, or the failed text with the reason.
    QString endText() const;
    // A session not seen before (the next target) starts the figures from
    // nothing.
    void followSession();
    void resetFigures();

    int m_ftpType = 0;
    bool m_isUpload = false;
    // The session whose figures are shown: its record and its target row.
    const void* m_shownSession = nullptr;
    const void* m_shownRow = nullptr;

    NQGaugeView* m_gaugeView = nullptr;
    NQInfoView* m_speed = nullptr;
    NQInfoView* m_maxSpeedLabel = nullptr;
    NQInfoView* m_avgSpeed = nullptr;
    NQInfoView* m_totalFileSizeLabel = nullptr;
    NQInfoView* m_totalTransferSizeLabel = nullptr;
    QLabel* m_taskInfo = nullptr;
    ProgressView* m_fileProgress = nullptr;
    QLabel* m_serverAddress = nullptr;
    QLabel* m_serverAddressTitle = nullptr;
    NQTimerLabel* m_taskTimerLabel = nullptr;
    NQNetWorkTypeLabel* m_networkType = nullptr;
    QLabel* m_currSpeedLabel = nullptr;
    NQInfoView* m_transferInfoLabel = nullptr;
};
