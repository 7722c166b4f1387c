/*
 * Shows a plan map as a foldable table: points() supplies the sections, while rows come from
 * m_currentExpanseDic, the open point held apart from the plan. A header tap reaches
 * doExpanseButton, which hands the open index and map to NQIndoorToggleSection and reloads the
 * table. Building a cell starts its photograph fetch, and the answer is drawn later only if the
 * cell still carries the same address. viewDidLoad has to run before cells are built, since it
 * creates the network object loadPhoto uses.
 */
#include "ui/monitor/NQSearchDetailViewController.h"

#include "core/DateTimeUtils.h"
#include "platform/net/http/LookedUpNetworkAccess.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/TableViewCell.h"
#include "ui/monitor/NQIndoorSupport.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {
constexpr int kHeaderHeight = 48;
constexpr qint64 kMaxPhotoBytes = 8 * 1024 * 1024;
const QString kCell = QStringLiteral("Cell");
const char* const kAddressProperty = "photoAddress";
// 72 by 56: the 64-pixel row less 8, so a picture stays inside its row.
const QSize kPhotoSize(72, NQSearchDetailViewController::RowHeight - 8);

// Scales to fit inside kPhotoSize without distortion: a 320x240 picture becomes 72x54.
QPixmap fitted(const QImage& image)
{
    return QPixmap::fromImage(image.scaled(kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
} // namespace

NQSearchDetailViewController::NQSearchDetailViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQSearchDetailViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    m_currentExpanseDic.clear();
    m_currentExpanseID = -1;
    m_network = new LookedUpNetworkAccess(this);
}

void NQSearchDetailViewController::viewWillAppear(bool animated)
{
    TableViewController::viewWillAppear(animated);
    setTitle(QStringLiteral("测试地点列表"));
}

QVariantList NQSearchDetailViewController::points() const
{
    return m_planDic.value(QStringLiteral("Point_ARRAY")).toList();
}

// Sends nothing: it only makes the table ask for its sections and rows again.
void NQSearchDetailViewController::uploadTestData()
{
    tableView()->reloadData();
}

int NQSearchDetailViewController::numberOfSectionsInTableView(TableView*)
{
    return int(points().size());
}

int NQSearchDetailViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    // An open index of -1 matches no section, so the list starts fully folded; an empty map gives
    // no rows either.
    if (section != m_currentExpanseID || m_currentExpanseDic.isEmpty())
        return 0;
    return int(m_currentExpanseDic.value(QStringLiteral("Snapshot_ARRAY")).toList().size());
}

int NQSearchDetailViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return RowHeight;
}

int NQSearchDetailViewController::tableViewHeightForHeaderInSection(TableView*, int)
{
    return kHeaderHeight;
}

QWidget* NQSearchDetailViewController::tableViewViewForHeaderInSection(TableView*, int section)
{
    const QVariantMap point = points().value(section).toMap();
    auto* header = new NQIndoorHeaderView(kHeaderHeight);
    header->setObjectName(QStringLiteral("header%1").arg(section));
    QLabel* name = header->addNameLabel(point.value(QStringLiteral("ptname")).toString());
    NQUIButton* button = header->addFoldButton(section, point);
    connect(button, &QPushButton::clicked, this, [this, button] { doExpanseButton(button); });
    // The button spans the whole header, so its tap area is not limited to the name; at width 320
    // the name gets 300.
    header->setLayoutFunction([name, button](int w) {
        name->setGeometry(10, 7, w - 20, 30);
        button->setGeometry(0, 0, w, kHeaderHeight);
    });
    return header;
}

TableViewCell* NQSearchDetailViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                            const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(kCell);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Subtitle, kCell);
    const QVariantMap snapshot =
        m_currentExpanseDic.value(QStringLiteral("Snapshot_ARRAY")).toList().value(indexPath.row).toMap();
    cell->textLabel()->setText(DateTimeUtils::gReportTime2DisplayTime(snapshot.value(QStringLiteral("shottime")).toString()));
    // One arg call fills the three places in a single pass, so a percent sign inside a value is
    // not taken for a place marker.
    cell->detailTextLabel()->setText(QStringLiteral("eNBID:%1/ci:%2 场强:%3")
                                         .arg(snapshot.value(QStringLiteral("LENBID")).toString(),
                                              snapshot.value(QStringLiteral("CI")).toString(),
                                              snapshot.value(QStringLiteral("BID")).toString()));
    loadPhoto(cell, snapshot.value(QStringLiteral("imgurl")).toString());
    return cell;
}

void NQSearchDetailViewController::loadPhoto(TableViewCell* cell, const QString& address)
{
    // Tagged before the address is checked, so a late reply for the row this cell showed before no
    // longer matches, even when the new address is unusable.
    cell->setProperty(kAddressProperty, address);
    cell->imageView()->show();
    const QUrl url(address);
    // An empty, relative or non-web address goes straight to the placeholder, with no request and
    // no change to m_pending.
    if (!url.isValid() || url.isRelative() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        cell->imageView()->setPixmap(fitted(NQIndoorImages::photoPlaceholder(kPhotoSize)));
        return;
    }
    // Blank until the picture arrives.
    QPixmap blank(kPhotoSize);
    blank.fill(Qt::transparent);
    cell->imageView()->setPixmap(blank);
    QNetworkRequest request(url);
    request.setTransferTimeout(PhotoTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    ++m_pending;
    QPointer<TableViewCell> target = cell;
    // abort() still ends in finished, with an error set, so a picture over 8 MiB is counted down
    // and handled like a failed fetch.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPhotoBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, target, address] {
        reply->deleteLater();
        // Counted down before the early return below, so failed, aborted and outdated fetches
        // leave the count too.
        --m_pending;
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        // The row may show another snapshot by now.
        if (!target || target->property(kAddressProperty).toString() != address)
            return;
        target->imageView()->setPixmap(fitted(image.isNull() ? NQIndoorImages::photoPlaceholder(kPhotoSize) : image));
    });
}

void NQSearchDetailViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
}

void NQSearchDetailViewController::doExpanseButton(NQUIButton* sender)
{
    NQIndoorToggleSection(sender, m_currentExpanseID, m_currentExpanseDic);
    uploadTestData();
}
