// The coverage walk: runs the radio-coverage task (task type 6) directly,
// without a plan runner, while the tester walks, and marks every sample on
// the map as a dot coloured by its signal level (title "场强:<level>",
// subtitle "经度:<lon>|纬度:<lat>"). The navigation bar's right button
// starts the walk ("停止测试" while it runs, with the back button hidden)
// and, after the confirmation "确定要停止覆盖测试吗?" answered "是", stops it
// for good ("测试完成", disabled, back button shown; the dots stay).
#pragma once

#include "engine/NQTaskClassDelegate.h"
#include "platform/map/MapView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <memory>
#include <optional>

class BarButtonItem;
class NQTaskManager;

class NQCoverageViewController : public ViewController,
                                 public MapViewDelegate,
                                 public NQTaskClassDelegate,
                                 public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQCoverageViewController");
    static constexpr int CoverageTaskType = 6;
    static constexpr int StopAlertTag = 2;

    NQCoverageViewController();
    ~NQCoverageViewController() override;

    MapView* mapView() const { return m_mapView; }
    BarButtonItem* couverageButtonItem() const { return m_button; }
    const std::shared_ptr<NQTaskManager>& taskManager() const { return m_taskManager; }
    bool coverageRunning() const { return m_coverageRunning; }
    std::optional<MapCoordinate> currentLocation() const { return m_currentLocation; }
    bool isMapViewSetRegion() const { return m_isMapViewSetRegion; }

    void coverageButtonAction();
    void runRadioCoverage();
    void printMapDot(const QVariantMap& sample);
    void center();

    // Task events: each sample becomes a dot; the others change nothing.
    void onTaskInfo(const QVariantMap& info) override;

    void mapViewDidUpdateUserLocation(MapView* mapView, const MapCoordinate& location) override;
    MapAnnotationView* mapViewViewForAnnotation(MapView* mapView,
                                                const std::shared_ptr<MapAnnotation>& annotation) override;

    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    MapView* m_mapView = nullptr;
    BarButtonItem* m_button = nullptr;
    std::shared_ptr<NQTaskManager> m_taskManager;
    bool m_coverageRunning = false;
    std::optional<MapCoordinate> m_currentLocation;
    bool m_isMapViewSetRegion = false;
    QPointer<AlertView> m_stopAlert;
};
