// What ModemManager reports reaches the cell mapper as maps of D-Bus values
// whose keys and types depend on the modem and its firmware. The fuzz bytes
// build such a poll: cell-info maps, access technologies, operator codes,
// the 3GPP location text and the signal maps, with values of any type under
// known and unknown keys. Mapping must never crash, and the reading's cells
// are maps that each carry a cell type and a technology.
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/ModemCellMapper.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char* const kKeys[] = {
    "serving", "cell-type", "operator-id", "tac", "ci", "physical-ci", "earfcn", "rsrp", "rsrq",
    "bandwidth", "lac", "arfcn", "rx-level", "uarfcn", "psc", "rscp", "ecio", "cell-parameter-id",
    "sid", "nid", "base-station-id", "ref-pn", "rssi", "snr", "sinr", "Sid", "Nid", "io",
};

QString text(FuzzedDataProvider& in, std::size_t max = 24)
{
    return QString::fromUtf8(in.ConsumeRandomLengthString(max));
}

QVariant value(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return in.ConsumeIntegral<qint32>();
    case 1: return in.ConsumeIntegral<quint32>();
    case 2: return in.ConsumeIntegral<qint64>();
    case 3: return in.ConsumeFloatingPoint<double>();
    case 4: return in.ConsumeBool();
    case 5: return QVariant();
    case 6: return QString::number(in.ConsumeIntegral<quint32>(), 16).toUpper();
    default: return text(in);
    }
}

QVariantMap map(FuzzedDataProvider& in, int maxEntries)
{
    QVariantMap out;
    const int n = in.ConsumeIntegralInRange(0, maxEntries);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        const QString key = in.ConsumeBool()
            ? QString::fromLatin1(kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)])
            : text(in, 12);
        out.insert(key, value(in));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    ModemProperties modem;
    modem.cellInfoAvailable = in.ConsumeBool();
    const int cells = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < cells && in.remaining_bytes() > 0; ++i)
        modem.cellInfo.append(map(in, 14));
    modem.accessTechnologies = in.ConsumeIntegral<quint32>();
    modem.operatorCode = text(in, 8);
    modem.hasSim = in.ConsumeBool();
    modem.simOperatorIdentifier = text(in, 8);
    modem.simOperatorName = text(in, 16);
    modem.location3gpp = text(in, 40);
    modem.cdma = map(in, 3);
    modem.signalLte = map(in, 5);
    modem.signalUmts = map(in, 4);
    modem.signalGsm = map(in, 2);
    modem.signalCdma = map(in, 3);
    modem.signalEvdo = map(in, 4);

    const CellReading reading = ModemCellMapper::map(modem);
    for (const QVariant& cell : reading.cells) {
        if (cell.typeId() != QMetaType::QVariantMap)
            std::abort();
        const QVariantMap m = cell.toMap();
        if (m.value(CellKeys::CellType).toString().isEmpty()
            || m.value(CellKeys::RadioAccessTechnology).toString().isEmpty())
            std::abort();
    }
    ModemCellMapper::hexValue(modem.location3gpp);
    return 0;
}
