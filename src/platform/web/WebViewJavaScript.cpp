#include "platform/web/WebViewJavaScript.h"

#include "platform/ui/ColorChange.h"

#include <QDebug>
#include <QVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebScript, "plenvix.web")

namespace {

// Tag names reach the scripts inside single quotes: keep them to a safe set
// of characters so a name cannot end the string.
QString safeTag(const QString& tag)
{
    QString out;
    for (const QChar c : tag) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'*')
            out += c;
    }
    return out;
}

} // namespace

WebViewJavaScript::WebViewJavaScript(WebPage* page)
    : m_page(page)
{
}

QString WebViewJavaScript::run(const QString& script, std::function<void(const QVariant&)> callback)
{
    if (!m_page)
        return script;
    if (callback)
        m_page->runJavaScript(script, [callback](const QVariant& result) { callback(result); });
    else
        m_page->runJavaScript(script);
    return script;
}

QString WebViewJavaScript::forEachIndexScript(const QString& tag, const QString& perIndex, bool collect)
{
    QString body = perIndex;
    body.replace(QStringLiteral("%d"), QStringLiteral("i"));
    const QString count = QStringLiteral("document.getElementsByTagName('%1').length").arg(safeTag(tag));
    if (collect) {
        return QStringLiteral("(function(){var out=[];for(var i=0;i<%1;i++){var v=%2;out.push(v==null?'':String(v));}"
                              "return out;})()")
            .arg(count, body);
    }
    return QStringLiteral("(function(){for(var i=0;i<%1;i++){%2;}})()").arg(count, body);
}

QString WebViewJavaScript::collect(const QString& tag, const QString& perIndex, ListCallback callback, bool log)
{
    const QString script = forEachIndexScript(tag, perIndex, true);
    return run(script, [callback, log](const QVariant& result) {
        QStringList list;
        for (const QVariant& v : result.toList())
            list << v.toString();
        if (log) {
            for (const QString& text : list)
                qCInfo(lcWebScript).noquote() << text;
        }
        if (callback)
            callback(list);
    });
}

QString WebViewJavaScript::nodeCountOfTag(const QString& tag, CountCallback callback)
{
    const QString script = QStringLiteral("document.getElementsByTagName('%1').length").arg(safeTag(tag));
    return run(script, [callback](const QVariant& result) {
        if (callback)
            callback(result.toInt());
    });
}

QString WebViewJavaScript::getCurrentURL(TextCallback callback)
{
    return run(QStringLiteral("document.location.href"), [callback](const QVariant& r) {
        if (callback)
            callback(r.toString());
    });
}

QString WebViewJavaScript::getTitle(TextCallback callback)
{
    return run(QStringLiteral("document.title"), [callback](const QVariant& r) {
        if (callback)
            callback(r.toString());
    });
}

QString WebViewJavaScript::getBody(TextCallback callback)
{
    return run(QStringLiteral("document.body.innerHTML"), [callback](const QVariant& r) {
        if (callback)
            callback(r.toString());
    });
}

QString WebViewJavaScript::getImgs(ListCallback callback)
{
    return collect(QStringLiteral("img"), QStringLiteral("document.getElementsByTagName('img')[%d].src"), callback);
}

QString WebViewJavaScript::getVideos(ListCallback callback)
{
    return collect(QStringLiteral("video"), QStringLiteral("document.getElementsByTagName('video')[%d].src"),
                   callback);
}

QString WebViewJavaScript::getOnClicks(ListCallback callback)
{
    return collect(QStringLiteral("a"),
                   QStringLiteral("document.getElementsByTagName('a')[%d].getAttribute('onclick')"), callback,
                   true);
}

QString WebViewJavaScript::addClickEventOnImg()
{
    return run(forEachIndexScript(QStringLiteral("img"),
                                  QStringLiteral("document.getElementsByTagName('img')[%d].onclick =               "
                                                 "function() { document.location.href = 'img' + this.src; }"),
                                  false));
}

QString WebViewJavaScript::setImgWidth(int width)
{
    const QString w = QString::number(width);
    return run(forEachIndexScript(QStringLiteral("img"),
                                  QStringLiteral("document.getElementsByTagName('img')[%d].width = '") + w
                                      + QStringLiteral("';document.getElementsByTagName('img')[%d].style.width = '")
                                      + w + QStringLiteral("px'"),
                                  false));
}

QString WebViewJavaScript::setImgHeight(int height)
{
    const QString h = QString::number(height);
    return run(forEachIndexScript(QStringLiteral("img"),
                                  QStringLiteral("document.getElementsByTagName('img')[%d].height = '") + h
                                      + QStringLiteral("';document.getElementsByTagName('img')[%d].style.height = '")
                                      + h + QStringLiteral("px'"),
                                  false));
}

QString WebViewJavaScript::setFontColor(const QColor& color, const QString& tag)
{
    return run(QStringLiteral("var nodes = document.getElementsByTagName('%1');           for(var i=0;i<nodes.length;i++){"
                              "              nodes[i].style.color = '%2';}")
                   .arg(safeTag(tag), ColorChange::webColorString(color)));
}

QString WebViewJavaScript::setFontSize(int size, const QString& tag)
{
    return run(QStringLiteral("var nodes = document.getElementsByTagName('%1');           for(var i=0;i<nodes.length;i++){"
                              "              nodes[i].style.fontSize = '%2px';}")
                   .arg(safeTag(tag))
                   .arg(size));
}

QString WebViewJavaScript::setBackgroundColor(const QColor& color)
{
    return run(QStringLiteral("document.body.style.backgroundColor = '%1'").arg(ColorChange::webColorString(color)));
}
