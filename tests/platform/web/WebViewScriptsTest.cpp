// Page scripts of the web view extensions: the canvas drawing scripts and
// the DOM queries, as texts and run in a real (hidden) web engine page.
#include "platform/web/WebEngine.h"
#include "platform/web/WebEngineSetup.h"
#include "platform/web/WebViewCanvas.h"
#include "platform/web/WebViewJavaScript.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using plenvix::test::waitFor;

namespace {

// The drawing methods return the script they build, so a null page is enough to compare texts
// without a web engine. The comparison is exact: spaces and quotes count.
TEST(WebViewCanvasTest, ScriptTexts)
{
    WebViewCanvas canvas(nullptr);
    EXPECT_EQ(canvas.createCanvas(QStringLiteral("c1"), 200, 100),
              QStringLiteral("var canvas = document.createElement('canvas');canvas.id = 'c1'; canvas.width = 200; "
                             "canvas.height = 100;document.body.appendChild(canvas);var g = "
                             "canvas.getContext('2d');g.strokeRect(0,0,200,100);"));
    // The two extra arguments are left, then top, while the script writes top first: 7 and 9
    // become top '9' and left '7'. Only this form adds absolute positioning.
    EXPECT_EQ(canvas.createCanvas(QStringLiteral("c1"), 200, 100, 7, 9),
              QStringLiteral("var canvas = document.createElement('canvas');canvas.id = 'c1'; canvas.width = 200; "
                             "canvas.height = 100;canvas.style.position = 'absolute';canvas.style.top = "
                             "'9';canvas.style.left = '7';document.body.appendChild(canvas);var g = "
                             "canvas.getContext('2d');g.strokeRect(0,0,200,100);"));
    // Angles and the colour's alpha are written with six decimals, so 3.14159f becomes 3.141590.
    EXPECT_EQ(canvas.arcOnCanvas(QStringLiteral("c1"), 10, 20, 5, 0.0f, 3.14159f, true, Qt::red),
              QStringLiteral("var canvas = document.getElementById('c1');var context = "
                             "canvas.getContext('2d');context.beginPath();context.arc(10,20,5,0.000000,3.141590,true);"
                             "context.closePath();context.fillStyle = 'rgba(255,0,0,1.000000)';context.fill();"));
    EXPECT_EQ(canvas.strokeRectOnCanvas(QStringLiteral("c1"), 1, 2, 3, 4, Qt::blue, 2),
              QStringLiteral("var canvas = document.getElementById('c1');var context = "
                             "canvas.getContext('2d');context.strokeStyle = 'rgba(0,0,255,1.000000)';context.lineWidth "
                             "= '2';context.strokeRect(1,2,3,4);"));
    // An id cannot end the quoted string of the script.
    EXPECT_TRUE(canvas.clearRectOnCanvas(QStringLiteral("a');alert('x"), 0, 0, 1, 1)
                    .startsWith(QStringLiteral("var canvas = document.getElementById('a\\');alert(\\'x');")));
}

// Two entries make one point, and a last entry without a partner is dropped: 1, 2, 3.5, 4, 5 gives
// (1,2) and (3.5,4). An entry that is no number becomes 0 but keeps its place in the pair.
TEST(WebViewCanvasTest, LinesTakeEntriesInPairs)
{
    WebViewCanvas canvas(nullptr);
    const QString prefix = QStringLiteral(
        "var canvas = document.getElementById('c');var context = canvas.getContext('2d');context.beginPath();");
    const QString suffix = QStringLiteral(
        "context.strokeStyle = 'rgba(0,0,0,1.000000)';context.lineWidth = 3;context.stroke();");
    EXPECT_EQ(canvas.linesOnCanvas(QStringLiteral("c"), {1, 2, 3.5, 4, 5}, Qt::black, 3),
              prefix + QStringLiteral("context.lineTo(1,2);context.lineTo(3.5,4);") + suffix);
    // No entries still give a complete script, just without any lineTo.
    EXPECT_EQ(canvas.linesOnCanvas(QStringLiteral("c"), {}, Qt::black, 3), prefix + suffix);
    // An entry that is no number cannot inject script.
    EXPECT_EQ(canvas.linesOnCanvas(QStringLiteral("c"), {QStringLiteral("1);alert(1"), 2}, Qt::black, 3),
              prefix + QStringLiteral("context.lineTo(0,2);") + suffix);
}

TEST(WebViewJavaScriptTest, ForEachIndexScriptsAskTheCountEveryStep)
{
    // The %d of the expression is replaced by the loop variable i. The length stands in the loop's
    // condition, so nodes added or removed while the loop runs are taken into account.
    const QString script = WebViewJavaScript::forEachIndexScript(
        QStringLiteral("video"), QStringLiteral("document.getElementsByTagName('video')[%d].src"), true);
    EXPECT_TRUE(script.contains(QStringLiteral("i<document.getElementsByTagName('video').length;i++")));
    EXPECT_TRUE(script.contains(QStringLiteral("document.getElementsByTagName('video')[i].src")));
    // A tag name cannot break out of its quotes.
    WebViewJavaScript js(nullptr);
    // Tag names are stripped, whereas canvas ids are escaped: "p');x('" loses its quotes, brackets
    // and semicolon and becomes "px". The runs of spaces belong to the expected text.
    EXPECT_EQ(js.setFontSize(12, QStringLiteral("p');x('")),
              QStringLiteral("var nodes = document.getElementsByTagName('px');           for(var "
                             "i=0;i<nodes.length;i++){              nodes[i].style.fontSize = '12px';}"));
    EXPECT_EQ(js.setBackgroundColor(QColor(0x12, 0x34, 0x56)),
              QStringLiteral("document.body.style.backgroundColor = '#123456'"));
}

// A hidden page with the given HTML, loaded.
class LoadedPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing engine skips the test, but once the engine counts as available, a page that
        // cannot be created is a failure.
        if (!WebEngineSetup::available())
            GTEST_SKIP() << WebEngineSetup::unavailableReason().toStdString();
        QString error;
        page = WebEngine::createPage(&error);
        ASSERT_TRUE(page) << error.toStdString();
    }
    // Also runs after a skip, when page is still null. Sending the deferred deletes here destroys
    // what the page left to deleteLater() now, not during a later test.
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool load(const QString& html)
    {
        bool done = false;
        bool ok = false;
        // Set before setHtml(), so that the end of the load cannot be missed. ok is read only
        // after the wait, since it means nothing until the callback has run.
        page->setLoadFinished([&](WebPage::LoadStatus status, int, const QString&) {
            done = true;
            ok = status == WebPage::LoadStatus::Succeeded;
        });
        page->setHtml(html, QUrl(QStringLiteral("http://127.0.0.1/")));
        return waitFor([&] { return done; }, 20000) && ok;
    }
    // Turns the asynchronous call into a blocking one. Without an answer in 10 s the result is an
    // invalid QVariant, which reads as an empty string or 0 and fails the caller's comparison.
    QVariant eval(const QString& script)
    {
        QVariant out;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        waitFor([&] { return done; }, 10000);
        return out;
    }
    // Owned here; the helpers in the tests get a plain pointer and are gone before TearDown()
    // destroys the page.
    std::unique_ptr<WebPage> page;
};

TEST_F(LoadedPage, QueriesReadTheDom)
{
    // One video and one link lack the attribute that is asked for. They must still yield an empty
    // entry, so that list positions match node positions.
    ASSERT_TRUE(load(QStringLiteral("<html><head><title>T1</title></head><body>"
                                    "<video src='http://127.0.0.1/a/first.m3u8'></video><video></video>"
                                    "<img src='http://127.0.0.1/i.png'><a onclick='go()'>x</a><a>y</a>"
                                    "<p>text</p></body></html>")));
    WebViewJavaScript js(page.get());
    QStringList videos, clicks;
    // Starts at -1 so that an answer of 0 would also count as an answer in the wait below.
    int count = -1;
    QString title;
    bool gotVideos = false, gotClicks = false;
    js.getVideos([&](const QStringList& l) {
        videos = l;
        gotVideos = true;
    });
    js.getOnClicks([&](const QStringList& l) {
        clicks = l;
        gotClicks = true;
    });
    js.nodeCountOfTag(QStringLiteral("img"), [&](int n) { count = n; });
    js.getTitle([&](const QString& t) { title = t; });
    ASSERT_TRUE(waitFor([&] { return gotVideos && gotClicks && count >= 0 && !title.isEmpty(); }));
    EXPECT_EQ(videos, QStringList({QStringLiteral("http://127.0.0.1/a/first.m3u8"), QString()}));
    EXPECT_EQ(clicks, QStringList({QStringLiteral("go()"), QString()}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(title, QStringLiteral("T1"));

    js.setFontColor(QColor(255, 0, 0), QStringLiteral("p"));
    js.setImgWidth(33);
    // The engine reports colours in its own rgb() form, whatever notation the script used to set
    // them.
    EXPECT_EQ(eval(QStringLiteral("document.getElementsByTagName('p')[0].style.color")).toString(),
              QStringLiteral("rgb(255, 0, 0)"));
    EXPECT_EQ(eval(QStringLiteral("document.getElementsByTagName('img')[0].style.width")).toString(),
              QStringLiteral("33px"));
}

TEST_F(LoadedPage, CanvasDrawsInThePage)
{
    // createCanvas() appends to document.body, so the page must be loaded before anything is
    // drawn.
    ASSERT_TRUE(load(QStringLiteral("<html><body></body></html>")));
    WebViewCanvas canvas(page.get());
    canvas.createCanvas(QStringLiteral("c1"), 40, 30);
    canvas.fillRectOnCanvas(QStringLiteral("c1"), 5, 5, 10, 10, QColor(0, 128, 255));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('c1').width")).toInt(), 40);
    // The rectangle covers 5 to 14 in both directions, so pixel (8,8) lies well inside it and away
    // from the frame drawn by createCanvas(). The four numbers are red, green, blue and alpha, and
    // 255 means opaque.
    EXPECT_EQ(eval(QStringLiteral("Array.from(document.getElementById('c1').getContext('2d')"
                                  ".getImageData(8,8,1,1).data).join(',')"))
                  .toString(),
              QStringLiteral("0,128,255,255"));
}

} // namespace
