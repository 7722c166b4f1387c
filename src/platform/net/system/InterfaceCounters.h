// Byte counters of the network interfaces, read from the kernel's 64-bit
// link statistics (an rtnetlink link dump, IFLA_STATS64): one entry per
// interface with its index and its bytes received and sent. Reads happen in
// the network namespace of the calling thread (the netlink socket is opened
// there), which /sys/class/net would not follow.
//
// Interfaces are sorted by name into the local network ("en" as on the
// phone, plus the Linux names wl*, en*, eth*; a USB Ethernet adapter enx*
// stays local), cellular ("pdp_ip" as on the phone, plus ww*, wwan*,
// rmnet*, and usb* as USB modems name their link) and the loopback "lo",
// which is counted only while a test talks to this machine (TrafficMeter).
// Everything else (tunnels, bridges) is never counted.
#pragma once

#include <QList>
#include <QString>

enum class InterfaceKind {
    Other,    // never counted
    Local,    // Wi-Fi or wired local network
    Cellular, // mobile data
    Loopback, // this machine; counted while a target on this machine is measured
};

struct LinkCounters {
    QString name;
    int index = 0;       // interface index: a re-created interface gets a new one
    quint64 rxBytes = 0; // bytes received
    quint64 txBytes = 0; // bytes sent
};

namespace InterfaceCounters {

// The kind of an interface by its name.
InterfaceKind classify(const QString& name);

// Reads the counters of every interface that has link statistics.
// Returns false (and leaves *out empty) when the interface list cannot be read.
bool read(QList<LinkCounters>* out);

} // namespace InterfaceCounters
