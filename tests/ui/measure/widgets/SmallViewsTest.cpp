// The web image view against a loopback server: placeholder and spinner at
// once, the picture through the file cache, a view reused for another
// picture keeping it, a failed load showing none and caching nothing.
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "ui/measure/widgets/NQWebImageView.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using plenvix::test::waitFor;

namespace {

// Encodes an 8 x 8 picture of one colour. PNG is lossless, so the colour can be compared exactly
// after the trip through server, cache and view.
QByteArray pngOf(const QColor& color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One pixel is enough because every test picture has a single colour. The view must hold a
// picture, as a null pixmap has no pixel to read.
QColor shownColor(const NQWebImageView& view)
{
    return view.pixmap().toImage().pixelColor(0, 0);
}

class WebImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setHandler([this](const plenvix::test::LoopbackHttpServer::Request& request) {
            plenvix::test::LoopbackHttpServer::Response r;
            r.contentType = "image/png";
            const QString path = request.url.path();
            if (path == QLatin1String("/red.png")) {
                r.body = pngOf(Qt::red);
                r.delayMs = 400; // still loading when the view is reused
            } else if (path == QLatin1String("/blue.png")) {
                r.body = pngOf(Qt::blue);
            } else {
                // Any path other than the two pictures fails, which is what the request for
                // /missing.png relies on.
                r.status = 404;
            }
            return r;
        });
    }
    void TearDown() override
    {
        // Cache files are found by URL and outlast the view, so they are removed while the server
        // can still give the same URLs. Removing a file that does not exist just returns false.
        for (const char* name : {"/red.png", "/blue.png", "/missing.png"})
            QFile::remove(NQWebImageView::cachePathForUrl(QUrl(server.url(QString::fromLatin1(name)))));
    }

    plenvix::test::LoopbackHttpServer server;
};

} // namespace

TEST_F(WebImageViewTest, ReusedViewKeepsTheLaterPictureAndEachSpinnerGoes)
{
    NQWebImageView view;
    view.resize(40, 40);
    QPixmap placeholder(8, 8);
    placeholder.fill(Qt::gray);
    // Records each load's end in order of arrival: the flag given to setWebImage and whether its
    // picture was shown.
    QList<QPair<int, bool>> ends;
    QObject::connect(&view, &NQWebImageView::webImageFinished, [&](int flag, bool shown) { ends.append({flag, shown}); });

    view.setTag(1);
    view.setWebImage(QUrl(server.url(QStringLiteral("/red.png"))), placeholder, 1);
    EXPECT_EQ(shownColor(view), QColor(Qt::gray));
    EXPECT_EQ(view.runningSpinners(), 1);

    view.setTag(2); // reused for another picture
    view.setWebImage(QUrl(server.url(QStringLiteral("/blue.png"))), placeholder, 2);
    // Red is held back 400 ms, so blue, though asked for second, ends first. Red then ends with
    // false, because the view's tag has moved from 1 to 2.
    ASSERT_TRUE(waitFor([&] { return ends.size() == 2; }, 10000));
    EXPECT_EQ(ends.at(0), qMakePair(2, true));
    EXPECT_EQ(ends.at(1), qMakePair(1, false));
    EXPECT_EQ(shownColor(view), QColor(Qt::blue));
    // The spinners may go slightly after the finished signal, so the count is waited for and not
    // read at once.
    EXPECT_TRUE(waitFor([&] { return view.runningSpinners() == 0; }, 1000));

    // Both pictures are cached: the next load needs no server.
    EXPECT_TRUE(QFile::exists(NQWebImageView::cachePathForUrl(QUrl(server.url(QStringLiteral("/red.png"))))));
    // Red was cached although it was never shown. If the third load used the network, the server's
    // request count would rise above this one.
    const qsizetype asked = server.requests().size();
    view.setTag(3);
    view.setWebImage(QUrl(server.url(QStringLiteral("/red.png"))), placeholder, 3);
    ASSERT_TRUE(waitFor([&] { return ends.size() == 3; }, 10000));
    EXPECT_EQ(shownColor(view), QColor(Qt::red));
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(WebImageViewTest, FailedLoadShowsNoPictureAndCachesNothing)
{
    NQWebImageView view;
    view.resize(40, 40);
    view.setHidden(true);
    // Must bring back a view that was hidden, as the next check shows.
    view.willEndDisplay();
    EXPECT_FALSE(view.isHidden());
    QPixmap placeholder(8, 8);
    placeholder.fill(Qt::gray);
    bool ended = false;
    QObject::connect(&view, &NQWebImageView::webImageFinished, [&] { ended = true; });
    const QUrl url(server.url(QStringLiteral("/missing.png")));
    view.setWebImage(url, placeholder, 0);
    ASSERT_TRUE(waitFor([&] { return ended; }, 10000));
    // The placeholder has to go as well: after the 404 the view holds no pixmap at all.
    EXPECT_TRUE(view.pixmap().isNull());
    EXPECT_FALSE(QFile::exists(NQWebImageView::cachePathForUrl(url)));
}
