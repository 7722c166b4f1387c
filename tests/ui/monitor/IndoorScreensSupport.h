// Support of the indoor survey screen tests: a fresh store and documents
// folder per test, a radio port whose serving LTE cell the signal snapshots
// record, the segue from the local plans to their test points, and helpers
// that read and tap the section headers as a user does.
#pragma once

#include "../ReportStoreFixture.h"
#include "UserInput.h"

#include "platform/foundation/AppPaths.h"
#include "platform/ui/NQUIButton.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQIndoorPlanClass.h"
#include "reports/NQRadioPort.h"
#include "ui/monitor/NQHistoryDetailPlanViewController.h"

#include "ExifJpeg.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLabel>

namespace indoorscreens {

using reportscreens::ShownScreen;

inline QVariantMap lteCell(int rscp)
{
    return {{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
            {"kCTCellMonitorCellType", "kCTCellMonitorCellTypeServing"},
            {"kCTCellMonitorCellId", 0x1D4C0A3}, {"kCTCellMonitorMCC", "460"}, {"kCTCellMonitorMNC", "11"},
            {"kCTCellMonitorRSRP", rscp}, {"kCTCellMonitorRSCP", rscp}};
}

class IndoorScreensTest : public reportscreens::ReportStoreTest {
protected:
    void SetUp() override
    {
        ReportStoreTest::SetUp();
        // Pictures of earlier tests must not count here.
        QDir documents(AppPaths::documentsDir());
        for (const QString& name : documents.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files))
            documents.remove(name);
        radio = std::make_shared<NQDefaultRadioPort>();
        radio->setServingCell(lteCell(-89));
        NQRadioPort::install(radio);
        Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        board.registerViewController(QStringLiteral("NQHistoryDetailPlanViewController"),
                                     [] { return std::make_shared<NQHistoryDetailPlanViewController>(); });
        board.registerSegue(QStringLiteral("historyDetailID"), QStringLiteral("NQHistoryDetailPlanViewController"));
    }
    void TearDown() override
    {
        NQRadioPort::install(nullptr);
        ReportStoreTest::TearDown();
    }

    static QStringList pictureFiles()
    {
        return QDir(AppPaths::documentsDir()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
    static QList<QVariantMap> rows(const QString& table)
    {
        return NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }

    std::shared_ptr<NQDefaultRadioPort> radio;
};

// The button of a section header by its name (an icon name, or
// "expanseButton" / "positionButton").
inline NQUIButton* headerButton(TableView* table, int section, const QString& name)
{
    QWidget* header = table->headerViewForSection(section);
    return header ? header->findChild<NQUIButton*>(name) : nullptr;
}

inline QString headerLabel(TableView* table, int section, const QString& name)
{
    QWidget* header = table->headerViewForSection(section);
    QLabel* label = header ? header->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// Taps a header button; false when the header has no such button.
inline bool tapHeader(TableView* table, int section, const QString& name)
{
    NQUIButton* button = headerButton(table, section, name);
    if (!button)
        return false;
    EXPECT_TRUE(plenvix::test::clickReaches(button));
    return true;
}

// A fixture picture: a colour per quarter (red, green / blue, yellow from
// the top left), stored as PNG or, with an Exif orientation, as JPEG.
inline QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QColor colors[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colors[(y >= height / 2) * 2 + (x >= width / 2)]);
    return image;
}

using plenvix::test::jpegWithOrientation;

} // namespace indoorscreens
