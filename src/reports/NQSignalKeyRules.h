// What each radio key of a signal snapshot returns: the key texts of the
// serving-cell dictionary and the derived values (technology name, LTE cell
// identity and eNodeB id, network mode, generation, serving signal level,
// operator code). The rules are pure: they take the dictionary, the EVDO
// flag and the facts of the platform at the moment of the read.
//
// Used by the record lines to read stored snapshots with the facts of the
// installed radio port. The rules themselves are the signal data's
// (NQSignalData::valueWithKey); this class passes explicit facts instead of
// the platform's state at the read.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Facts of the platform at the moment a key is read.
struct NQRadioFacts {
    bool internetOverWifi = false;   // the internet is reached over Wi-Fi now
    QString currentTechnology;       // "CTRadioAccessTechnologyLTE", ...; empty without service
    QString simCountryCode;          // null without a SIM
    QString simNetworkCode;          // null without a SIM
    QString statusBarSignal = QStringLiteral("0"); // raw signal strength as text

    friend bool operator==(const NQRadioFacts&, const NQRadioFacts&) = default;
};

class NQSignalKeyRules {
public:
    enum Key {
        RadioAccessTechnology = 0, TechLTE = 1, TechUMTS = 2, TechUnknown1 = 3, TechGSM = 4,
        TechCDMA1x = 5, TechCDMAEVDO = 6, TechTDSCDMA = 7,
        CellId = 10, MCC = 12, MNC = 13, PID = 14, RSRP = 15, SNR = 16, TAC = 19, Ecio = 21,
        LAC = 22, RSCP = 23, RSSI = 27, BaseStationId = 29, NID = 36, SID = 39,
        TechnologyName = 45, LteCellIdentity = 46, LteEnodeBId = 47, NetworkMode = 48,
        IsEVDO = 49, Generation = 50, SignalLevel = 51, RSRQ = 52, OperatorCode = 53,
    };

    // The dictionary key text of a key ("" for derived keys and keys
    // outside 0..53).
    static QString keyText(int key);

    // The value of a key: a text or a number as the dictionary holds it,
    // "" where the rules give the empty text, or an invalid QVariant for
    // "no value" (a serving cell without that entry).
    // dict == nullptr means the record has no serving-cell dictionary.
    static QVariant value(const QVariantMap* dict, bool isEVDO, int key, const NQRadioFacts& facts);

    static QString lteCellId(const QVariant& v);   // value & 0xFF
    static QString lteEnodeBId(const QVariant& v); // (value >> 8) & 0xFFFFF
    static QString tdCellId(const QVariant& v);    // value & 0xFFFF

    // The text form of a read value as lines print it ("%@"): a missing
    // value is "(null)", numbers in their shortest decimal form.
    static QString format(const QVariant& v);
    // The integer value of a read value (leading integer of its text).
    static int intValue(const QVariant& v);
};
