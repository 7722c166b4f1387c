// The online-parameter reply arrives from the network: reading it must never
// crash, refuses whatever is not one JSON object, and every parameter it
// keeps is a text.
#include "platform/services/HttpAnalyticsService.h"

#include <QByteArray>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantMap parameters{{QStringLiteral("before"), QStringLiteral("kept when refused")}};
    if (HttpAnalyticsService::parseParameters(body, &parameters)) {
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                std::abort();
        }
    } else if (parameters.size() != 1 || !parameters.contains(QStringLiteral("before"))) {
        std::abort();
    }
    return 0;
}
