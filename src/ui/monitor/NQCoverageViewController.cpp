/*
 * Runs a coverage walk and draws its samples on a map. The bar button starts a task through
 * NQTaskManager, with this screen as the task's delegate; each sample then arrives in onTaskInfo
 * and becomes an annotation if it has a coordinate. A second press asks for confirmation, and the
 * alert's answer stops the task. m_coverageRunning decides what the button does and whether the
 * destructor still has a task to stop.
 */
#include "ui/monitor/NQCoverageViewController.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/location/LocationFix.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "ui/monitor/NQAnnotation.h"
#include "ui/monitor/NQMapDotViews.h"
#include "ui/monitor/NQMapScreenSupport.h"

namespace {

// The coordinate of a sample's "newLocation" (a position fix, or a map
// with latitude and longitude); none when it holds neither.
std::optional<MapCoordinate> sampleCoordinate(const QVariant& location)
{
    // The type must be LocationFix itself; a variant that is merely convertible to it is read as a
    // map below.
    if (location.canConvert<LocationFix>() && location.metaType() == QMetaType::fromType<LocationFix>()) {
        const LocationFix fix = location.value<LocationFix>();
        return MapCoordinate{fix.latitude, fix.longitude};
    }
    // A variant that isn't a map gives an empty one here, so it ends at nullopt like a map lacking
    // either key.
    const QVariantMap map = location.toMap();
    if (map.contains(QStringLiteral("latitude")) && map.contains(QStringLiteral("longitude")))
        return MapCoordinate{map.value(QStringLiteral("latitude")).toDouble(),
                             map.value(QStringLiteral("longitude")).toDouble()};
    return std::nullopt;
}

} // namespace

NQCoverageViewController::NQCoverageViewController() = default;

NQCoverageViewController::~NQCoverageViewController()
{
    if (m_mapView)
        m_mapView->setDelegate(nullptr);
    // A walk still running ends with its screen: no position updates
    // outlive it.
    if (m_coverageRunning && m_taskManager)
        m_taskManager->taskStop();
}

void NQCoverageViewController::loadView()
{
    setView(NQMapScreenSupport::makeMapScreenView(&m_mapView));
}

void NQCoverageViewController::viewDidLoad()
{
    m_mapView->setDelegate(this);
    m_mapView->setShowsUserLocation(true);
    setTitle(QStringLiteral("覆盖测试"));
    m_button = new BarButtonItem(QStringLiteral("开始测试"), this);
    connect(m_button, &BarButtonItem::triggered, this, &NQCoverageViewController::coverageButtonAction);
    navigationItem()->setRightBarButtonItem(m_button);
}

void NQCoverageViewController::coverageButtonAction()
{
    if (!m_coverageRunning) {
        runRadioCoverage();
        return;
    }
    // The walk goes on while the question is open; only the answer handled in
    // alertViewClickedButtonAtIndex ends it.
    auto* alert = new AlertView(QString(), QStringLiteral("确定要停止覆盖测试吗?"), this, QStringLiteral("是"),
                                {QStringLiteral("否")});
    alert->setTag(StopAlertTag);
    m_stopAlert = alert;
    alert->show();
}

void NQCoverageViewController::runRadioCoverage()
{
    // From here on a further press leads to the stop question instead of a second start.
    m_coverageRunning = true;
    m_taskManager = std::make_shared<NQTaskManager>();
    m_taskManager->loadDefaultConfig(CoverageTaskType);
    m_taskManager->setTime(0);
    m_taskManager->setDesc(m_taskManager->startTime());
    m_taskManager->commit();
    if (const auto& task = m_taskManager->taskClass()) {
        task->setTaskId(m_taskManager->_id());
        // The delegate is set before taskRun, so that the first samples already reach onTaskInfo.
        task->setTaskDelegate(this);
    }
    m_taskManager->taskRun();
    m_button->setTitle(QStringLiteral("停止测试"));
    // The back button stays hidden during the walk, so the user ends it through the stop question
    // first.
    navigationItem()->setHidesBackButton(true, true);
}

void NQCoverageViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Index 0 is taken as "是"; any other answer leaves the walk running. The tag keeps answers to
    // other alerts out.
    if (alertView->tag() != StopAlertTag || buttonIndex != 0)
        return;
    // With the flag cleared, the destructor won't stop the same task a second time.
    m_coverageRunning = false;
    if (m_taskManager)
        m_taskManager->taskStop();
    m_button->setTitle(QStringLiteral("测试完成"));
    // With the flag false, another press would start a new walk. Disabling the button limits the
    // screen to one walk.
    m_button->setEnabled(false);
    navigationItem()->setHidesBackButton(false, true);
}

void NQCoverageViewController::onTaskInfo(const QVariantMap& info)
{
    printMapDot(info);
}

void NQCoverageViewController::printMapDot(const QVariantMap& sample)
{
    // A sample without a usable position can't be placed, so it is skipped and the walk continues.
    const std::optional<MapCoordinate> coordinate = sampleCoordinate(sample.value(QStringLiteral("newLocation")));
    if (!coordinate)
        return;
    const QVariant rscp = sample.value(QStringLiteral("rscp"));
    // A sample without a strength shows none, not a programmer's null.
    const QString title = QStringLiteral("场强:%1").arg(rscp.isValid() ? rscp.toString() : QString());
    // %f prints six decimals, so longitude 116.5 and latitude 39.25 give
    // "经度:116.500000|纬度:39.250000".
    const QString subtitle = QString::asprintf("经度:%f|纬度:%f", coordinate->longitude, coordinate->latitude);
    auto annotation = std::make_shared<NQAnnotation>(*coordinate, title, subtitle);
    // The full sample goes in before the annotation is added, so it is available when its view is
    // made. Dots are not removed here, so they build up into the track of the walk.
    annotation->setUserInfo(sample);
    m_mapView->addAnnotation(annotation);
}

void NQCoverageViewController::center()
{
    if (!m_currentLocation)
        return;
    NQMapScreenSupport::firstCenter(m_mapView, *m_currentLocation);
    m_isMapViewSetRegion = true;
}

void NQCoverageViewController::mapViewDidUpdateUserLocation(MapView*, const MapCoordinate& location)
{
    m_currentLocation = location;
    // Only the first fix moves the map, since center sets the flag; later ones leave the user's
    // chosen region alone.
    if (!m_isMapViewSetRegion)
        center();
}

MapAnnotationView* NQCoverageViewController::mapViewViewForAnnotation(MapView* mapView,
                                                                     const std::shared_ptr<MapAnnotation>& annotation)
{
    if (!std::dynamic_pointer_cast<NQAnnotation>(annotation))
        return nullptr;
    const QString identifier = QStringLiteral("currentLocation");
    if (auto* reused = qobject_cast<NQMapDotView*>(mapView->dequeueReusableAnnotationViewWithIdentifier(identifier))) {
        // A reused view still belongs to an earlier sample and must be given the new annotation.
        // It keeps the callout setting made when it was created.
        reused->setAnnotation(annotation);
        return reused;
    }
    auto* view = new NQMapDotView(annotation, identifier);
    view->setCanShowCallout(true);
    return view;
}
