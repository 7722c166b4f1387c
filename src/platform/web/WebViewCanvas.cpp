/*
 * Turns canvas drawing calls into JavaScript text, runs it in the page if there is one, and
 * returns the same text to the caller. The drawing methods begin with a snippet that looks the
 * canvas up by id and leaves its 2D context in a script variable, then append their own commands.
 * A canvas with that id must therefore exist in the page first, or the lookup gives null and the
 * script throws. Text from callers goes through the quoting helper, while integers are formatted
 * directly.
 */
#include "platform/web/WebViewCanvas.h"

#include "platform/ui/ColorChange.h"


namespace {

// Ids and image addresses reach the scripts inside single quotes: escape
// what could end the string or the script.
QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'\'')
            out += u'\\';
        // Written as a two-digit hex escape: a line feed becomes \x0a and < becomes \x3c, which
        // JavaScript reads back as the same character.
        if (c == u'\n' || c == u'\r' || c == u'<')
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Declared with var, so running it again in the same page is no redeclaration error.
const QString kGetContext = QStringLiteral("var canvas = document.getElementById('%1');var context = canvas.getContext('2d');");

QString context(const QString& id)
{
    return QString(kGetContext).arg(quoted(id));
}

QString color(const QColor& c)
{
    return ColorChange::canvasColorString(c);
}

} // namespace

WebViewCanvas::WebViewCanvas(WebPage* page)
    : m_page(page)
{
}

QString WebViewCanvas::run(const QString& script)
{
    // Without a page the script is still built and returned, just not run.
    if (m_page)
        m_page->runJavaScript(script);
    return script;
}

QString WebViewCanvas::createCanvas(const QString& id, qint32 width, qint32 height)
{
    // The casts to long match %ld, since qint32 is an int. The closing strokeRect outlines the
    // whole canvas. A second canvas with an id already in use is appended after the first, and
    // lookups by id keep finding the first.
    return run(QString::asprintf("var canvas = document.createElement('canvas');canvas.id = '%s'; canvas.width = %ld; "
                                 "canvas.height = %ld;document.body.appendChild(canvas);var g = "
                                 "canvas.getContext('2d');g.strokeRect(%ld,%ld,%ld,%ld);",
                                 qUtf8Printable(quoted(id)), long(width), long(height), 0L, 0L, long(width),
                                 long(height)));
}

QString WebViewCanvas::createCanvas(const QString& id, qint32 width, qint32 height, qint32 x, qint32 y)
{
    // The arguments follow the order in the text, where top precedes left, so y is passed ahead of
    // x.
    return run(QString::asprintf(
        "var canvas = document.createElement('canvas');canvas.id = '%s'; canvas.width = %ld; canvas.height = "
        "%ld;canvas.style.position = 'absolute';canvas.style.top = '%ld';canvas.style.left = "
        "'%ld';document.body.appendChild(canvas);var g = canvas.getContext('2d');g.strokeRect(%ld,%ld,%ld,%ld);",
        qUtf8Printable(quoted(id)), long(width), long(height), long(y), long(x), 0L, 0L, long(width), long(height)));
}

QString WebViewCanvas::fillRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height,
                                        const QColor& c)
{
    // The context snippet is joined on and not passed as the format, so a percent sign in an id is
    // not taken for a conversion.
    return run(context(id)
               + QString::asprintf("context.fillStyle = '%s';context.fillRect(%ld,%ld,%ld,%ld);",
                                   qUtf8Printable(color(c)), long(x), long(y), long(width), long(height)));
}

QString WebViewCanvas::strokeRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height,
                                          const QColor& c, qint32 lineWidth)
{
    // The stroke is centred on the rectangle's edge: a lineWidth of 4 reaches 2 pixels beyond it
    // on each side.
    return run(context(id)
               + QString::asprintf(
                   "context.strokeStyle = '%s';context.lineWidth = '%ld';context.strokeRect(%ld,%ld,%ld,%ld);",
                   qUtf8Printable(color(c)), long(lineWidth), long(x), long(y), long(width), long(height)));
}

QString WebViewCanvas::clearRectOnCanvas(const QString& id, qint32 x, qint32 y, qint32 width, qint32 height)
{
    // Clears to transparent, including any part of the outline from createCanvas() that lies
    // inside the rectangle.
    return run(context(id)
               + QString::asprintf("context.clearRect(%ld,%ld,%ld,%ld);", long(x), long(y), long(width),
                                   long(height)));
}

QString WebViewCanvas::arcOnCanvas(const QString& id, qint32 centerX, qint32 centerY, qint32 radius,
                                   float startAngle, float endAngle, bool anticlockwise, const QColor& c)
{
    // Angles are in radians. closePath() joins the arc's ends with a straight line, so 0 to
    // 3.141593 fills a half disc and not a pie slice. beginPath() drops the previous path, which
    // would otherwise be filled again in this colour.
    return run(context(id)
               + QString::asprintf("context.beginPath();context.arc(%ld,%ld,%ld,%f,%f,%s);context.closePath();"
                                   "context.fillStyle = '%s';context.fill();",
                                   long(centerX), long(centerY), long(radius), double(startAngle), double(endAngle),
                                   anticlockwise ? "true" : "false", qUtf8Printable(color(c))));
}

QString WebViewCanvas::lineOnCanvas(const QString& id, qint32 x1, qint32 y1, qint32 x2, qint32 y2, const QColor& c,
                                    qint32 lineWidth)
{
    // Colour and width are set after the path is laid out but before stroke(), which is when the
    // canvas applies them.
    return run(context(id)
               + QString::asprintf("context.beginPath();context.moveTo(%ld,%ld);context.lineTo(%ld,%ld);"
                                   "context.closePath();context.strokeStyle = '%s';context.lineWidth = "
                                   "%ld;context.stroke();",
                                   long(x1), long(y1), long(x2), long(y2), qUtf8Printable(color(c)),
                                   long(lineWidth)));
}

QString WebViewCanvas::linesOnCanvas(const QString& id, const QVariantList& points, const QColor& c,
                                     qint32 lineWidth)
{
    QString script = context(id) + QStringLiteral("context.beginPath();");
    auto number = [](const QVariant& v) {
        // Entries are numbers; anything else is written as 0 so it cannot
        // break out of the script.
        bool ok = false;
        const double d = v.toDouble(&ok);
        // 17 significant digits are enough to carry a double over unchanged.
        return ok ? QString::number(d, 'g', 17) : QStringLiteral("0");
    };
    // The list is flat: x0, y0, x1, y1 and so on. Halving the size ignores an unpaired last entry,
    // so five entries give two points. The first lineTo on an empty path only sets the starting
    // point, which is why no moveTo is needed; the path is left open.
    for (qsizetype i = 0; i < points.size() / 2; ++i)
        script += QStringLiteral("context.lineTo(%1,%2);").arg(number(points.at(2 * i)), number(points.at(2 * i + 1)));
    script += QString::asprintf("context.strokeStyle = '%s';context.lineWidth = %ld;context.stroke();",
                                qUtf8Printable(color(c)), long(lineWidth));
    return run(script);
}

QString WebViewCanvas::bezierCurveOnCanvas(const QString& id, qint32 x1, qint32 y1, qint32 cp1x, qint32 cp1y,
                                           qint32 cp2x, qint32 cp2y, qint32 x2, qint32 y2, const QColor& c,
                                           qint32 lineWidth)
{
    // The curve starts at x1,y1 and ends at x2,y2; the two cp points only pull it towards them.
    // The path is not closed, so no straight line joins the ends.
    return run(context(id)
               + QString::asprintf("context.beginPath();context.moveTo(%ld,%ld);context.bezierCurveTo(%ld,%ld,%ld,%"
                                   "ld,%ld,%ld);context.strokeStyle = '%s';context.lineWidth = %ld;context.stroke();",
                                   long(x1), long(y1), long(cp1x), long(cp1y), long(cp2x), long(cp2y), long(x2),
                                   long(y2), qUtf8Printable(color(c)), long(lineWidth)));
}

QString WebViewCanvas::drawImage(const QString& imageAddress, const QString& id, qint32 sx, qint32 sy, qint32 sw,
                                 qint32 sh, qint32 dx, qint32 dy, qint32 dw, qint32 dh)
{
    // The s values select a rectangle of the image and the d values the canvas rectangle it is
    // scaled to: sw 100 with dw 50 asks for half the width.
    return run(QStringLiteral("var image = new Image();image.src = '%1';").arg(quoted(imageAddress)) + context(id)
               + QString::asprintf("context.drawImage(image,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld)", long(sx), long(sy),
                                   long(sw), long(sh), long(dx), long(dy), long(dw), long(dh)));
}
