// The signal data: one class for two things. Its shared instance is the
// live radio state (serving-cell dictionary of the last parse, EVDO flag,
// Wi-Fi network, and at snapshot time position, address, device load and
// addresses); the same class is the record of one stored signal snapshot, a
// row of the table Signal_DicData. Results keep the ids of the snapshots
// taken at their start and end; snapshotWithId loads one by that id, so
// deleting older rows never shifts which snapshot a result points at.
//
// Radio values are read by integer key (NQSignalKey) with
// getSignalDataWithKey(): the serving-cell dictionary's entry, or a derived
// value (technology name, LTE identities, network mode, generation, serving
// signal level, operator code). A result with no value is an invalid
// QVariant (callers that format it write "(null)"); getSignalStringWithKey()
// gives the text form (a null QString for no value).
//
// Thread safety: every operation locks the record, so the shared instance
// may be read and written from the main thread and from worker threads.
// lock() lets a caller keep it locked across several operations (the
// parser does so while it rebuilds the live data and stores a snapshot).
#pragma once

#include "core/NQDbTableClass.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <optional>

class NQSignalData : public NQDbTableClass {
public:
    static inline const QString TableName = QStringLiteral("Signal_DicData");

    // A fresh record: every text field "", no dictionaries, isEVDO false;
    // creates the table when missing.
    NQSignalData();
    NQSignalData(const NQSignalData& other);
    NQSignalData& operator=(const NQSignalData& other);
    ~NQSignalData() override;

    // The live instance, created on first use. Every call sets timeStamp to
    // now and latitude, longitude, speed, altitude, ISMASTER, NETMODE and
    // RECTIME to ""; the other fields keep their values.
    static NQSignalData& sharedInstance();

    // A stored snapshot by its _id; a record with _id 0 and absent
    // fields when there is no such row.
    static NQSignalData snapshotWithId(int id);

    std::unique_lock<std::recursive_mutex> lock() const;

    // Text fields. An absent field is a null QString (stored as "(null)").
    QString timeStamp() const { return text(TimeStampF); }
    void setTimeStamp(const QString& v) { setText(TimeStampF, v); }
    QString latitude() const { return text(LatitudeF); }
    void setLatitude(const QString& v) { setText(LatitudeF, v); }
    QString longitude() const { return text(LongitudeF); }
    void setLongitude(const QString& v) { setText(LongitudeF, v); }
    QString speed() const { return text(SpeedF); }
    void setSpeed(const QString& v) { setText(SpeedF, v); }
    QString altitude() const { return text(AltitudeF); }
    void setAltitude(const QString& v) { setText(AltitudeF, v); }
    QString ISMASTER() const { return text(IsMasterF); }
    void setISMASTER(const QString& v) { setText(IsMasterF, v); }
    QString NETMODE() const { return text(NetModeF); }
    void setNETMODE(const QString& v) { setText(NetModeF, v); }
    QString RECTIME() const { return text(RecTimeF); }
    void setRECTIME(const QString& v) { setText(RecTimeF, v); }
    QString PROV() const { return text(ProvF); }
    void setPROV(const QString& v) { setText(ProvF, v); }
    QString CITY() const { return text(CityF); }
    void setCITY(const QString& v) { setText(CityF, v); }
    QString STREET() const { return text(StreetF); }
    void setSTREET(const QString& v) { setText(StreetF, v); }
    QString UMEM() const { return text(UMemF); }
    void setUMEM(const QString& v) { setText(UMemF, v); }
    QString UCPU() const { return text(UCpuF); }
    void setUCPU(const QString& v) { setText(UCpuF, v); }
    QString UPOWER() const { return text(UPowerF); }
    void setUPOWER(const QString& v) { setText(UPowerF, v); }
    QString INNERIP() const { return text(InnerIpF); }
    void setINNERIP(const QString& v) { setText(InnerIpF, v); }
    QString OUTERIP() const { return text(OuterIpF); }
    void setOUTERIP(const QString& v) { setText(OuterIpF, v); }
    QString WIFICHANNEL() const { return text(WifiChannelF); }
    void setWIFICHANNEL(const QString& v) { setText(WifiChannelF, v); }
    QString SSID() const { return text(SsidF); }
    void setSSID(const QString& v) { setText(SsidF, v); }
    QString BSSID() const { return text(BssidF); }
    void setBSSID(const QString& v) { setText(BssidF, v); }

    // The serving-cell dictionary (nothing before the first serving cell).
    std::optional<QVariantMap> signalDataDic() const;
    void setSignalDataDic(const std::optional<QVariantMap>& dic);
    // The CDMA EVDO serving cell of the last parse that saw one (not stored).
    std::optional<QVariantMap> signalEVDODataDic() const;
    void setSignalEVDODataDic(const std::optional<QVariantMap>& dic);
    bool isEVDO() const;
    void setIsEVDO(bool value);

    // Stores one value in the serving-cell dictionary under the key's text;
    // an invalid value becomes "". Nothing happens without a dictionary.
    void setSignalData(const QVariant& value, int key);
    // The serving-cell dictionary's entry under the key's text; "" without
    // a dictionary.
    QVariant getSignalEVDODataWithKey(int key) const;

    // Keyed reads.
    QVariant getSignalDataWithKey(int key) const;
    QString getSignalStringWithKey(int key) const;
    static QString getKeyStringByKeyEnum(int key);
    // Cell identities, each on the integer value of the argument (a number,
    // or a text by its leading digits; 0 otherwise), as decimal text.
    static QString getLteCellID(const QVariant& value); // value & 0xFF
    static QString getLteENBID(const QVariant& value);  // (value >> 8) & 0xFFFFF
    static QString getTdCellID(const QVariant& value);  // value & 0xFFFF

    // The current Wi-Fi network's name and BSSID; null when on none.
    static QString currentWifiSSID();
    static QString currentWifiBSSID();

    // The dictionary as indented JSON text; "" for no dictionary.
    static QString DataTOjsonString(const std::optional<QVariantMap>& dic);

    // Where key 48 learns whether the internet is reached over Wi-Fi. The
    // default asks NetworkManagerInfo's reachability (a local network, Wi-Fi
    // or wired, counts as Wi-Fi, as on the phone); tests set their own.
    static void setWifiReachabilityProbe(std::function<bool()> probe);
    // Whether the internet is reached over Wi-Fi now (the probe's answer).
    static bool reachedOverWifi();

    // What keyed reads learn from the platform besides the dictionary. The
    // live data ask the platform at the read (platformFacts()); a report
    // reading a stored snapshot may pass the facts of its own moment.
    class Facts {
    public:
        virtual ~Facts() = default;
        virtual bool internetOverWifi() const = 0;
        virtual QString currentTechnology() const = 0; // "" without service
        virtual QVariant simCountryCode() const = 0;   // invalid without a SIM
        virtual QVariant simNetworkCode() const = 0;   // invalid without a SIM
        virtual QString statusBarSignal() const = 0;   // raw strength as text
    };
    static const Facts& platformFacts();
    // The keyed read of a serving-cell dictionary (nullptr: no dictionary)
    // with the EVDO flag and the given facts.
    static QVariant valueWithKey(const QVariantMap* dic, bool isEVDO, int key, const Facts& facts);

    // Creates the table when missing (the shared record may outlive the
    // database file it first created its table in), then commits.
    void commit() override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;
    void setValues(const QVariantMap& row) override;

private:
    enum Field {
        TimeStampF, LatitudeF, LongitudeF, SpeedF, AltitudeF, IsMasterF, NetModeF, RecTimeF,
        ProvF, CityF, StreetF, UMemF, UCpuF, UPowerF, InnerIpF, OuterIpF, WifiChannelF, SsidF, BssidF,
        FieldCount
    };
    QString text(Field f) const;
    void setText(Field f, const QString& v);
    void copyFrom(const NQSignalData& other);
    // Keyed reads, with the record locked.
    QVariant valueWithKey(int key) const;

    mutable std::recursive_mutex m_mutex;
    QString m_fields[FieldCount];
    std::optional<QVariantMap> m_dic;
    std::optional<QVariantMap> m_evdoDic;
    bool m_isEVDO = false;
};
