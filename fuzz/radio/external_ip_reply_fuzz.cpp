// The external-address service's reply arrives from the network: reading it
// must never crash, and an address it finds is text taken from the body.
#include "radio/ExternalIPLookup.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto address = ExternalIPLookup::addressIn(body)) {
        // A JSON text is never longer (in UTF-16 units) than its bytes.
        if (address->size() > body.size())
            std::abort();
    }
    return 0;
}
