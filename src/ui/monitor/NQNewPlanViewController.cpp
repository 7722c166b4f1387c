/*
 * Edits an indoor test plan and shows it as a table whose section numbers are the indexes of
 * m_planDataArray: date, position and name first, then one entry per test point with its snapshots
 * as rows. Adding or deleting a point or a snapshot changes m_store first, and uploadTestData()
 * then rebuilds the array from it and reloads; despite its name it sends nothing. Sending is the
 * work of SubmitPlanDataAction(), whose uploader reports back through the onLogUpload methods.
 * Buttons and fields carry their section or point id as a tag, which the handlers turn back.
 */
#include "ui/monitor/NQNewPlanViewController.h"

#include "core/DateTimeUtils.h"
#include "platform/foundation/AppPaths.h"
#include "platform/location/ReverseGeocoder.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQWGS84TOGCJ02.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/monitor/NQIndoorSupport.h"
#include "ui/monitor/NQIndoorTableViewCell.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

// The heights follow from the label geometry below with 5 pixels above and below: 5 + 56 + 5 = 66
// here, 5 + 34 + 5 = 44 for the other headers.
constexpr int kPositionHeaderHeight = 66;
constexpr int kHeaderHeight = 44;
constexpr int kReloadDelayMs = 100;

int tagOf(const QObject* sender)
{
    // A null sender gives 0, which doDeleteTaskButton() turns into section -100 and rejects.
    return sender ? sender->property("tag").toInt() : 0;
}

// A single-precision coordinate as text: five decimals (about a metre, what
// a float holds at these magnitudes), without trailing zeros, so a plan
// without a position shows "0".
QString coordinateText(float degrees)
{
    // Fixed notation always writes the point, and the loop stops there, so 100.00000 becomes "100"
    // and not "1". Likewise 39.90420 becomes "39.9042", and -0.000001 goes through "-0.00000" and
    // "-0" to "0".
    QString text = QString::number(double(degrees), 'f', 5);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QLabel* centredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

NQNewPlanViewController::NQNewPlanViewController()
    : TableViewController(TableView::Style::Plain)
{
}

NQNewPlanViewController::~NQNewPlanViewController()
{
    if (m_geocodesearch)
        m_geocodesearch->cancel();
}

QString NQNewPlanViewController::timeText(const QDateTime& date)
{
    return DateTimeUtils::getTimeFormat(date);
}

void NQNewPlanViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    setTitle(QStringLiteral("新建测试计划"));
    m_planDate = QDateTime::currentDateTime();
    m_planPosition = NoPositionText;
    m_planPositionLat = m_planPositionLon = 0;
    m_planName = NoNameText;
    // -1 means that nothing is stored yet. m_currentPlanID gets the store's id in doAddButton(),
    // m_currentTaskID the id of the point whose camera button was pressed.
    m_currentTaskID = m_currentPlanID = -1;
    // The places are fixed: 0 the date, 1 the position, 2 the name. Points follow from index 3,
    // and the checks for sections below 3 rely on that.
    m_planDataArray = {m_planDate, m_planPosition, m_planName};

    auto* submit = new BarButtonItem(QStringLiteral("上传"), this);
    connect(submit, &BarButtonItem::triggered, this, [this] { SubmitPlanDataAction(); });
    navigationItem()->setRightBarButtonItem(submit);
}

QVariantMap NQNewPlanViewController::planRecord() const
{
    // Every field travels as text, the ids and coordinates included. Position is the bare address,
    // without the coordinates that positionHeaderText() puts before it.
    return {{QStringLiteral("Time"), timeText(m_planDate)},
            {QStringLiteral("Name"), m_planName},
            {QStringLiteral("Position"), m_planPosition},
            {QStringLiteral("Lat"), coordinateText(m_planPositionLat)},
            {QStringLiteral("Lon"), coordinateText(m_planPositionLon)},
            {QStringLiteral("id"), QString::number(m_currentPlanID)}};
}

QString NQNewPlanViewController::positionHeaderText() const
{
    // Until an address has been found only the placeholder shows. After that the longitude comes
    // first, as in "经度:116.4/纬度:39.9", with the address on the next line.
    if (m_planPosition == NoPositionText)
        return m_planPosition;
    return QStringLiteral("经度:%1/纬度:%2\r\n%3")
        .arg(coordinateText(m_planPositionLon), coordinateText(m_planPositionLat), m_planPosition);
}

// ---- table ---------------------------------------------------------------

int NQNewPlanViewController::numberOfSectionsInTableView(TableView*)
{
    return int(m_planDataArray.size());
}

int NQNewPlanViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    // The first three sections consist of a header alone; only the points have rows, one per
    // snapshot.
    if (section < 3 || section >= m_planDataArray.size())
        return 0;
    return int(m_planDataArray.at(section).toMap().value(QStringLiteral("Data")).toList().size());
}

int NQNewPlanViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return NQIndoorTableViewCell::RowHeight;
}

int NQNewPlanViewController::tableViewHeightForHeaderInSection(TableView*, int section)
{
    return section == 1 ? kPositionHeaderHeight : kHeaderHeight;
}

QWidget* NQNewPlanViewController::tableViewViewForHeaderInSection(TableView*, int section)
{
    const int height = section == 1 ? kPositionHeaderHeight : kHeaderHeight;
    auto* header = new NQIndoorHeaderView(height);
    header->setObjectName(QStringLiteral("header%1").arg(section));
    QLabel* label = centredLabel(header);
    label->setObjectName(QStringLiteral("label"));

    if (section == 0) {
        label->setText(timeText(m_planDate));
        // Layout functions get the header's current width: at 320 this label runs from 20 to 300.
        header->setLayoutFunction([label](int w) { label->setGeometry(20, 5, w - 40, 34); });
        return header;
    }
    if (section == 1) {
        QFont font = label->font();
        font.setPixelSize(17);
        label->setFont(font);
        label->setText(positionHeaderText());
        // The button has no picture and covers the whole header, so a tap anywhere on it looks up
        // the position.
        NQUIButton* button = header->addButton(101, QVariant());
        button->setObjectName(QStringLiteral("positionButton"));
        connect(button, &QPushButton::clicked, this, [this, button] { doCellSelectButton(button); });
        header->setLayoutFunction([label, button](int w) {
            label->setGeometry(20, 5, w - 40, 56);
            button->setGeometry(0, 0, w, kPositionHeaderHeight);
        });
        return header;
    }

    // From here on the header belongs to the plan name or a point, and both are edited in place.
    auto* field = new TextField(header);
    field->setAlignment(Qt::AlignCenter);
    field->setDelegate(this);
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The field takes the label's place on screen; the hidden label still holds the name.
    label->hide();
    if (section == 2) {
        label->setText(m_planName);
        field->setObjectName(QStringLiteral("planNameField"));
        // 201 marks the plan name in textFieldShouldReturn(). The points' fields start at 200 + 3
        // = 203, so the two cannot be mixed up.
        field->setTag(201);
        // The default name appears only as the placeholder, so the tester types into an empty
        // field instead of having to delete it first.
        field->setText(m_planName == NoNameText ? QString() : m_planName);
        field->setPlaceholder(NoNameText);
        NQUIButton* add = header->addButton(102, QVariant(), QStringLiteral("indooradd.png"));
        connect(add, &QPushButton::clicked, this, [this, add] { doAddButton(add); });
        header->setLayoutFunction([label, field, add](int w) {
            label->setGeometry(20, 5, w - 40, 34);
            field->setGeometry(60, 5, w - 120, 34);
            add->setGeometry(w - 50, 7, 30, 30);
        });
        return header;
    }

    const QVariantMap point = m_planDataArray.value(section).toMap();
    const QString name = point.value(QStringLiteral("Name")).toString();
    label->setText(name);
    field->setObjectName(QStringLiteral("pointNameField"));
    field->setTag(200 + section);
    field->setText(name);
    // A point can be deleted only while it has no snapshots. With snapshots the left button
    // becomes the expand button, so they have to be deleted first.
    const bool empty = point.value(QStringLiteral("Data")).toList().isEmpty();
    // doDeleteTaskButton() takes the 100 off again to get the section.
    NQUIButton* left = header->addButton(100 + section, point,
                                         empty ? QStringLiteral("indoordel.png") : QStringLiteral("indoorexpanse"));
    if (empty)
        connect(left, &QPushButton::clicked, this, [this, left] { doDeleteTaskButton(left); });
    else
        connect(left, &QPushButton::clicked, this, [this, left] { doExpanseButton(left); });
    // Unlike the left button's, this tag is the point's id in the store and not its section,
    // because doCaptureButton() keeps it as m_currentTaskID.
    NQUIButton* camera = header->addButton(point.value(QStringLiteral("_id")).toInt(), point,
                                           QStringLiteral("indoorcamera.png"));
    connect(camera, &QPushButton::clicked, this, [this, camera] { doCaptureButton(camera); });
    header->setLayoutFunction([label, field, left, camera](int w) {
        label->setGeometry(20, 5, w - 40, 34);
        field->setGeometry(60, 5, w - 120, 34);
        left->setGeometry(20, 7, 30, 30);
        camera->setGeometry(w - 50, 7, 30, 30);
    });
    return header;
}

TableViewCell* NQNewPlanViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // The cast gives null both for no cell and for a cell of another class; either way a new one
    // is made.
    auto* cell = dynamic_cast<NQIndoorTableViewCell*>(
        table->dequeueReusableCellWithIdentifier(NQIndoorTableViewCell::ReuseIdentifier));
    if (!cell)
        cell = new NQIndoorTableViewCell;
    // Each step of the chain yields an empty value when its index or key is missing, so an
    // outdated path ends in an empty map and a blank row.
    const QVariantMap snapshot = m_planDataArray.value(indexPath.section)
                                     .toMap()
                                     .value(QStringLiteral("Data"))
                                     .toList()
                                     .value(indexPath.row)
                                     .toMap();
    cell->desText()->setText(snapshot.value(QStringLiteral("description")).toString());
    const QString path = NQIndoorPlanClass::picturePath(snapshot.value(QStringLiteral("imageDataUrl")).toString());
    QImage picture;
    if (!path.isEmpty() && QFile::exists(path))
        picture.load(path);
    // No path, no file and an unreadable file all end here. Clearing matters because a reused cell
    // would otherwise keep the picture of another snapshot.
    if (picture.isNull())
        cell->imageSnapshot()->clear();
    else
        cell->imageSnapshot()->setPixmap(
            QPixmap::fromImage(picture.scaled(85, NQIndoorTableViewCell::RowHeight - 12, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation)));
    NQUIButton* button = cell->deleteButton();
    button->setUserInfo(snapshot);
    // A reused cell's button is still connected from its earlier row. Without this, one click
    // would run deleteCaptureData() once for every time the cell was filled.
    button->disconnect(this);
    connect(button, &QPushButton::clicked, this, [this, button] { deleteCaptureData(button); });
    return cell;
}

void NQNewPlanViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
}

// ---- header actions --------------------------------------------------------

void NQNewPlanViewController::doCellSelectButton(NQUIButton*)
{
    getPosition();
}

void NQNewPlanViewController::getPosition()
{
    // The overlay stays until onGetReverseGeoCodeResult() hides it, so every outcome of the lookup
    // has to end there.
    ProgressHUD::showHUDAddedTo(view(), true);
    NQCellMonitorParser& parser = NQCellMonitorParser::sharedInstance();
    // A missing fix counts as 0 for both values.
    const double lat = parser.latitude().value_or(0.0);
    const double lon = parser.longitude().value_or(0.0);
    m_planPositionLat = float(lat);
    m_planPositionLon = float(lon);
    // The plan keeps the unconverted position; the converted one serves only the address lookup.
    // The order matters, since the second conversion starts from the GCJ-02 result of the first.
    const NQCoordinate2D bd = NQWGS84TOGCJ02::transformFromGCJToDB09(NQWGS84TOGCJ02::transformFromWGSToGCJ({lat, lon}));

    // A new press replaces a lookup that is still running. The comparison with m_geocodesearch in
    // the callbacks below drops an answer that the old geocoder might still deliver.
    if (m_geocodesearch) {
        m_geocodesearch->cancel();
        m_geocodesearch->deleteLater();
    }
    auto* geocoder = new ReverseGeocoder(this);
    m_geocodesearch = geocoder;
    connect(geocoder, &ReverseGeocoder::reverseGeocodeSucceeded, this, [this, geocoder](const GeoAddress& a) {
        if (geocoder == m_geocodesearch)
            onGetReverseGeoCodeResult(a.province + a.city + a.district + a.street, 0);
    });
    connect(geocoder, &ReverseGeocoder::reverseGeocodeFailed, this, [this, geocoder](const QString&) {
        if (geocoder == m_geocodesearch)
            onGetReverseGeoCodeResult(QString(), 1);
    });
    // A request that cannot start answers as a failure, so the overlay goes.
    if (!geocoder->reverseGeocode(bd.latitude, bd.longitude))
        onGetReverseGeoCodeResult(QString(), -1);
}

void NQNewPlanViewController::onGetReverseGeoCodeResult(const QString& address, int errorCode)
{
    // Any other code leaves the last address and the table as they were and only takes the overlay
    // away.
    if (errorCode == 0) {
        m_planPosition = address;
        m_store.updatePlan(m_store.indoorPlan(), m_planName, m_planPosition, coordinateText(m_planPositionLat),
                           coordinateText(m_planPositionLon));
        m_planDataArray[1] = positionHeaderText();
        tableView()->reloadData();
    }
    ProgressHUD::hideAllHUDsForView(view(), true);
}

void NQNewPlanViewController::doAddButton(NQUIButton*)
{
    const QVariantMap plan = planRecord();
    // The size less the three fixed entries is the number of points so far, so the first one is
    // named "测试地点0" and the next "测试地点1".
    const QVariantMap point{{QStringLiteral("Time"), timeText(m_planDate)},
                            {QStringLiteral("Name"), QStringLiteral("测试地点%1").arg(m_planDataArray.size() - 3)},
                            {QStringLiteral("id"), QString::number(m_currentTaskID)}};
    m_store.addTaskDatWith(plan, point);
    // Taken after the store has added the point, so that later plan records carry the id of the
    // stored plan instead of -1.
    m_currentPlanID = m_store.indoorPlan()._id();
    uploadTestData();
}

bool NQNewPlanViewController::textFieldShouldReturn(TextField* field)
{
    if (field->tag() == 201) {
        m_planName = field->text();
        // Before the plan is stored the name lives only in m_planName and reaches the store with
        // the first planRecord().
        if (m_store.indoorPlan()._id() != -1)
            m_store.updatePlan(m_store.indoorPlan(), field->text(), m_planPosition, coordinateText(m_planPositionLat),
                               coordinateText(m_planPositionLon));
        m_planDataArray[2] = m_planName;
    } else {
        // Field tag 203 is section 3, the first point. The range check covers a field whose point
        // is no longer in the array.
        const int section = field->tag() - 200;
        if (section >= 3 && section < m_planDataArray.size())
            m_store.updateTask(m_planDataArray.at(section).toMap(), field->text());
    }
    field->clearFocus();
    return true;
}

void NQNewPlanViewController::doDeleteTaskButton(NQUIButton* sender)
{
    // Button tag 103 gives section 3, the first point; the fixed sections are refused.
    const int section = tagOf(sender) - 100;
    if (section < 3 || section >= m_planDataArray.size())
        return;
    m_store.deleteTask(m_planDataArray.at(section).toMap());
    // The reload waits until this click handler has returned, because it replaces the headers and
    // with them the button that is still sending its signal.
    QTimer::singleShot(kReloadDelayMs, Qt::PreciseTimer, this, [this] { uploadTestData(); });
}

void NQNewPlanViewController::doExpanseButton(NQUIButton*)
{
    // A point with snapshots always shows all of them.
}

void NQNewPlanViewController::doCaptureButton(NQUIButton* sender)
{
    // Remembered while the picker is open: saveTestData() runs after it and files the snapshot
    // under this point.
    m_currentTaskID = tagOf(sender);
    pickFromCameraButtonPressed(sender);
}

void NQNewPlanViewController::pickFromCameraButtonPressed(NQUIButton*)
{
    // One picker at a time: a further press while m_picker is set opens nothing.
    if (m_picker)
        return;
    // Without a camera the picker offers a picture file instead.
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(ImagePickerController::SourceType::Camera);
    picker->setDelegate(this);
    // This pointer does not own the picker; ownership goes with the shared pointer passed to
    // presentViewController().
    m_picker = picker.get();
    presentViewController(picker, true);
}

// ---- photograph ----------------------------------------------------------

QImage NQNewPlanViewController::fixOrientation(const QImage& image, ImagePickerController::Orientation orientation)
{
    return ImagePickerController::uprightImage(image, orientation);
}

QImage NQNewPlanViewController::scaleToSize(const QImage& image, const QSize& size)
{
    // The format has no alpha channel, as JPEG has none, so transparent parts of a picture come
    // out white. The image is stretched to exactly the given size; keeping the proportions is up
    // to the caller.
    QImage scaled(size, QImage::Format_RGB32);
    scaled.fill(Qt::white);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return scaled;
}

QByteArray NQNewPlanViewController::photographData(const QImage& image, ImagePickerController::Orientation orientation)
{
    // Turned upright before measuring, because a quarter turn swaps width and height and the scale
    // below depends on the width.
    const QImage upright = fixOrientation(image, orientation);
    if (upright.isNull() || upright.width() <= 0)
        return {};
    // The height follows the width in proportion: a 4000 by 3000 picture becomes three quarters of
    // PhotoWidth high. The lower bound of 1 is for an extremely wide picture, whose height would
    // round to 0 and leave nothing to encode.
    const int height = qMax(1, qRound(double(upright.height()) * PhotoWidth / upright.width()));
    const QImage small = scaleToSize(upright, QSize(PhotoWidth, height));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPEG", 0); // the strongest compression
    return bytes;
}

void NQNewPlanViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController* picker,
                                                                                const QVariantMap& info)
{
    const QImage image = info.value(ImagePickerController::OriginalImage).value<QImage>();
    const auto orientation =
        ImagePickerController::Orientation(info.value(ImagePickerController::ImageOrientation).toInt());
    const QByteArray jpeg = photographData(image, orientation);
    // A picture that cannot be read is stored like a cancel: the snapshot
    // without a photograph, never an empty picture file.
    saveTestData(jpeg.isEmpty() ? std::nullopt : std::optional<QByteArray>(jpeg));
    picker->dismissViewControllerAnimated(true);
}

void NQNewPlanViewController::imagePickerControllerDidCancel(ImagePickerController* picker)
{
    saveTestData(std::nullopt);
    picker->dismissViewControllerAnimated(true);
}

void NQNewPlanViewController::saveTestData(const std::optional<QByteArray>& jpeg)
{
    // The id, set by doCaptureButton(), says which point the snapshot belongs to. Without a
    // photograph the snapshot is still added.
    const QVariantMap point{{QStringLiteral("Time"), timeText(m_planDate)},
                            {QStringLiteral("Name"), QStringLiteral("测试地点")},
                            {QStringLiteral("id"), QString::number(m_currentTaskID)}};
    m_store.addTaskDataWith(planRecord(), point, jpeg);
    uploadTestData();
}

void NQNewPlanViewController::deleteCaptureData(NQUIButton* sender)
{
    const QVariantMap snapshot = sender->userInfo().toMap();
    const QString path = NQIndoorPlanClass::picturePath(snapshot.value(QStringLiteral("imageDataUrl")).toString());
    // The file goes along with the record, or the picture would stay on disk with no snapshot
    // naming it.
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
    m_store.deleteData(snapshot);
    // Delayed as in doDeleteTaskButton(), since the reload also concerns the cell that holds the
    // clicked button.
    QTimer::singleShot(kReloadDelayMs, Qt::PreciseTimer, this, [this] { uploadTestData(); });
}

// ---- store reload -----------------------------------------------------------

void NQNewPlanViewController::uploadTestData()
{
    // As long as no plan is stored, the name typed so far survives the reload. Once there is one,
    // the stored name wins, even an empty one, since only a null name is tested for.
    m_planName = m_store.indoorPlan().planName.isNull() && m_store.indoorPlan()._id() == -1
                     ? m_planName
                     : m_store.indoorPlan().planName;
    const QList<QVariantMap> points = m_store.indoorTask().getAllTask(m_store.indoorPlan()._id());
    m_planDataArray.clear();
    // Puts the three fixed entries back first, so that the points land at index 3 and up again.
    m_planDataArray << m_planDate << positionHeaderText() << m_planName;
    for (const QVariantMap& row : points) {
        // Snapshots are found by plan and point together, which nests them under their point.
        const QList<QVariantMap> snapshots = m_store.indoorData().getAllData(row.value(QStringLiteral("planId")).toInt(),
                                                                            row.value(QStringLiteral("_id")).toInt());
        QVariantMap point = row;
        // The headers read "Name" while the store's column is taskName. The other columns stay in
        // the map, among them the _id that becomes the camera button's tag.
        point.insert(QStringLiteral("Name"), row.value(QStringLiteral("taskName")));
        QVariantList data;
        for (const QVariantMap& s : snapshots) {
            QVariantMap snapshot = s;
            // Worked out at each reload from the signal record's id, and shown as the row's text.
            snapshot.insert(QStringLiteral("description"),
                            NQIndoorSignalText(s.value(QStringLiteral("beginSignalId")).toInt()));
            data << snapshot;
        }
        point.insert(QStringLiteral("Data"), data);
        m_planDataArray << point;
    }
    tableView()->reloadData();
}

// ---- upload -------------------------------------------------------------------

void NQNewPlanViewController::SubmitPlanDataAction()
{
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    // One relay serves all uploads of this screen. It is set before the start, so that this run's
    // callbacks have somewhere to go from the beginning.
    if (!m_relay)
        m_relay = std::make_shared<NQIndoorUploadRelay>(this, this);
    uploader.setDelegate(m_relay);
    uploader.startWithPlanID(m_store.indoorPlan()._id());
}

void NQNewPlanViewController::onLogUploadStart()
{
    // The finished, success, failed and timeout callbacks each take this overlay away again.
    ProgressHUD::showHUDAddedTo(view(), true);
}

void NQNewPlanViewController::onLogUploadFinished(const QVariantMap& counts)
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    auto* alert = new AlertView(QStringLiteral("报告上传完成"),
                                QStringLiteral("共上传%1条报告，成功%2条。")
                                    .arg(counts.value(QStringLiteral("All_Count")).toString(),
                                         counts.value(QStringLiteral("Success_Count")).toString()),
                                this, QStringLiteral("确定"));
    // The tag tells alertViewClickedButtonAtIndex() that confirming this alert closes the screen.
    // The success and failure alerts have no delegate, so after them the screen stays.
    alert->setTag(10);
    alert->show();
}

void NQNewPlanViewController::onLogUploadSuccess()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传成功"), nullptr, QStringLiteral("确定"));
    alert->show();
}

void NQNewPlanViewController::onLogUploadFailed()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传失败"), nullptr, QStringLiteral("确定"));
    alert->show();
}

void NQNewPlanViewController::onLogUploadTimeout()
{
    // A timeout only removes the overlay, without an alert, and the plan stays open for another
    // try.
    ProgressHUD::hideAllHUDsForView(view(), true);
}

void NQNewPlanViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int)
{
    if (alertView->tag() != 10)
        return;
    if (NavigationController* navigation = navigationController())
        if (navigation->topViewController() == this)
            navigation->popViewControllerAnimated(true);
}
