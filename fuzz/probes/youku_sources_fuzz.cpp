// The second video-page parser lets the page's own scripts run and reads the
// sources of its video elements; which source it takes is decided by our
// code. The fuzz bytes are the sources (one per line): the pick never
// crashes, and it is the first source of at least the minimum length, or
// the empty text when there is none.
#include "probes/video/YoukuParser1.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList sources = text.split(QLatin1Char('\n'));
    const QString picked = YoukuParser1::firstUsableSource(sources);
    QString expected;
    for (const QString& source : sources) {
        if (source.size() >= YoukuParser1::kMinSourceLength) {
            expected = source;
            break;
        }
    }
    if (picked != expected)
        std::abort();
    return 0;
}
