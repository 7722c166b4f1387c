#include "platform/net/HttpReplyHead.h"

HttpReplyHead HttpReplyHead::parse(const QByteArray& head)
{
    HttpReplyHead result;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999)
        return result;
    result.status = status;
    result.outcome = Outcome::Parsed;
    if (result.isInterim())
        return result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        result.fields.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                result.outcome = Outcome::BadLength;
                return result;
            }
            result.contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            result.chunked = value.toLower().contains("chunked");
        } else if (name.compare("Location", Qt::CaseInsensitive) == 0) {
            result.hasLocation = !value.isEmpty();
        }
    }
    return result;
}

qint64 HttpReplyHead::chunkSize(const QByteArray& line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray sizeText = semicolon >= 0 ? line.left(semicolon) : line;
    bool ok = false;
    const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
    return ok && size >= 0 ? size : -1;
}
