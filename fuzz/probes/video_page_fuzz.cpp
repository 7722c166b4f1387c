// Feeds arbitrary bytes to what reads the replies of the video sites: the
// playlist picker (with and without a base address), the page-head video id
// reader, the information-reply reader and the video-address query reply.
#include "probes/video/NQM3U8.h"
#include "probes/video/NQVideoSites.h"
#include "probes/video/NQVideoUrlParserRequest.h"
#include "probes/video/SohuParser.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    for (const QUrl& base : {QUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080/live/index.m3u8"))}) {
        const QString address = NQM3U8::decode(text, base);
        if (!address.isEmpty() && !address.startsWith(QStringLiteral("http://")))
            __builtin_trap();
    }
    if (const auto info = SohuParser::parseMetaFromHTMLString(bytes)) {
        if (!info->startsWith(NQVideoSites::sohuInfoBase() + QStringLiteral("/v4/video/info/")))
            __builtin_trap();
    }
    SohuParser::downloadUrlFromInfo(bytes);
    const QString qq = NQVideoUrlParserRequest::qqAddressFromReply(bytes);
    if (qq.size() > text.size())
        __builtin_trap();
    NQVideoUrlParserRequest::siteOf(text);
    NQVideoUrlParserRequest::qqVideoId(text);
    return 0;
}
