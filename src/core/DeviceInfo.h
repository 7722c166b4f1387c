// Who and what the device is: the device identifier sent as IMEI and in
// every Auth element (a persistent upper-case UUID standing in for the
// phone's advertising identifier), the tester's phone number sent as IMSI
// and MSISDN, the application's name and version, the OS and the model.
#pragma once

#include <QString>

class DeviceInfo {
public:
    static QString getAPPName();
    static QString getAPPPacket();
    static QString getMSISDN();   // the stored phone number, "" when none
    static QString getImsi();     // the same number
    // The device identifier: an upper-case UUID text (36 characters) made
    // once per installation and kept in a file of its own next to the
    // settings (StorageState::deviceIdentityFile()), and in the settings.
    static QString getImei();
    static int getSignalStrength(); // 0: no telephony library to ask
    static QString getPlatformVersion(); // "<model> <OS version>"
    static QString getOSVersion();
    // The hardware name of the kernel's machine identifier; when the table
    // knows no family for it (x86_64, aarch64 and the like), the device's
    // model as the platform reads it (AppInfo::deviceModel()).
    static QString getHwVersion();
    static QString getBuildVer();
    // The hardware-name table over a machine identifier (null when none).
    static QString hardwareNameFor(const QString& machineIdentifier);
};
