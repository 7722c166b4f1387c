// What the application and the machine say about themselves: the
// application's name, package identifier and version (from the build), the
// operating system's version, the device model and the machine identifier.
// Nothing is cached: every call reads afresh.
#pragma once

#include <QString>

class AppInfo {
public:
    // The display name when one is set, else the application name, else
    // "plenvix".
    static QString applicationName();
    static QString packageIdentifier();      // "com.morvanta.plenvix"
    static QString applicationVersion();     // the build's version
    // The distribution's version (os-release VERSION_ID), else the kernel's.
    static QString osVersion();
    // The hardware's model name: /sys/class/dmi/id/product_name on PCs,
    // /proc/device-tree/model on boards and phones, else the system's name.
    static QString deviceModel();
    // The kernel's machine identifier (uname -m), for example x86_64.
    static QString machineIdentifier();

    // The model from the two files given (first non-empty wins), else the
    // system's name; deviceModel() passes the real paths.
    static QString deviceModelFrom(const QString& dmiProductNamePath, const QString& deviceTreeModelPath);
    // Points deviceModel() at other files (a test's fixture of the firmware
    // and device-tree files); two empty texts go back to the system's own.
    static void setDeviceModelFiles(const QString& dmiProductNamePath, const QString& deviceTreeModelPath);
};
