// The indoor plan editor: one new survey plan per opening. Three header
// sections show the plan's time, its position (a tap fetches the last
// position fix and its address) and its name (typed, taken on Return, with
// an add button for a new test point); then one section per stored test
// point with its name field, a delete button (empty point) or an inactive
// fold mark (a point with snapshots) and a camera button, and one row per
// snapshot (photograph, signal text, delete button).
//
// Everything is written at once to the indoor-survey store, the plan itself
// with its first test point, and the table is rebuilt from the store after
// every change. A snapshot is a signal snapshot plus a photograph reduced to
// 320 pixels wide and stored as JPEG; a cancelled camera stores the
// snapshot without a photograph. The bar button "上传" sends the plan's
// pending snapshots through the shared report uploader.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQIndoorPlanClass.h"

#include <QDateTime>
#include <QPointer>
#include <optional>

class NQUIButton;
class ReverseGeocoder;
struct GeoAddress;

class NQNewPlanViewController : public TableViewController,
                                public TextFieldDelegate,
                                public ImagePickerControllerDelegate,
                                public LogUploaderDelegate,
                                public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString NoPositionText = QStringLiteral("点击获取经纬度\r\n模糊地址");
    static inline const QString NoNameText = QStringLiteral("请输入测试名字");
    static constexpr int PhotoWidth = 320;

    NQNewPlanViewController();
    ~NQNewPlanViewController() override;

    // The fields of the plan being edited.
    QDateTime planDate() const { return m_planDate; }
    QString planName() const { return m_planName; }
    QString planPosition() const { return m_planPosition; }
    float planPositionLat() const { return m_planPositionLat; }
    float planPositionLon() const { return m_planPositionLon; }
    int currentPlanID() const { return m_currentPlanID; }
    int currentTaskID() const { return m_currentTaskID; }
    // Entries 0-2 the header texts, then one map per test point ("Data":
    // its snapshots, each with "description").
    const QVariantList& planDataArray() const { return m_planDataArray; }
    NQIndoorPlanClass& indoorPlanClass() { return m_store; }
    // The camera presented last (null when none is shown).
    ImagePickerController* imagePicker() const { return m_picker.data(); }

    // What the header buttons and controls do.
    void doCellSelectButton(NQUIButton* sender);
    void getPosition();
    void doAddButton(NQUIButton* sender);
    void doDeleteTaskButton(NQUIButton* sender);
    void doExpanseButton(NQUIButton* sender);
    void doCaptureButton(NQUIButton* sender);
    void pickFromCameraButtonPressed(NQUIButton* sender);
    void deleteCaptureData(NQUIButton* sender);
    void SubmitPlanDataAction();
    // The store reload: rebuilds the table model from the store, redraws.
    void uploadTestData();
    void saveTestData(const std::optional<QByteArray>& jpeg);
    // The test point whose camera button was tapped last.
    void setCurrentTaskID(int id) { m_currentTaskID = id; }

    // The photograph path: upright, then reduced.
    static QImage fixOrientation(const QImage& image, ImagePickerController::Orientation orientation);
    static QImage scaleToSize(const QImage& image, const QSize& size);
    // The stored form of a picture: upright, 320 wide, JPEG at the
    // strongest compression.
    static QByteArray photographData(const QImage& image, ImagePickerController::Orientation orientation);

    // The reverse geocoder's answer (address text, or a failure).
    void onGetReverseGeoCodeResult(const QString& address, int errorCode);

    // Table.
    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForHeaderInSection(TableView* tableView, int section) override;
    QWidget* tableViewViewForHeaderInSection(TableView* tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    bool textFieldShouldReturn(TextField* textField) override;

    void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController* picker,
                                                           const QVariantMap& info) override;
    void imagePickerControllerDidCancel(ImagePickerController* picker) override;

    void onLogUploadStart() override;
    void onLogUploadFinished(const QVariantMap& counts) override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

protected:
    void viewDidLoad() override;

private:
    QVariantMap planRecord() const;
    QString positionHeaderText() const;
    static QString timeText(const QDateTime& date);

    NQIndoorPlanClass m_store;
    QDateTime m_planDate;
    QString m_planName;
    QString m_planPosition;
    float m_planPositionLat = 0;
    float m_planPositionLon = 0;
    QVariantList m_planDataArray;
    int m_currentPlanID = -1;
    int m_currentTaskID = -1;
    QPointer<ReverseGeocoder> m_geocodesearch;
    QPointer<ImagePickerController> m_picker;
    std::shared_ptr<LogUploaderDelegate> m_relay;
};
