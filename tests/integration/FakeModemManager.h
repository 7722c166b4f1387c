// The fake ModemManager of scripts/peers as a test peer: a python3-dbus
// service serving one modem from a fixture of tests/fixtures/modemmanager
// on a private bus (PrivateSystemBus). Stopped by its own process id on
// destruction. Tests that cannot run it skip with the reason.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace plenvix::test {

class FakeModemManager {
public:
    FakeModemManager() = default;
    ~FakeModemManager();
    FakeModemManager(const FakeModemManager&) = delete;
    FakeModemManager& operator=(const FakeModemManager&) = delete;

    // Whether /usr/bin/python3 has python3-dbus and python3-gi.
    static bool available(QString* why);
    // A fixture file by name ("lte", "gsm", ...).
    static QString fixture(const QString& name);

    // Starts the peer on the bus; waits until it owns its name.
    bool start(const QString& busAddress, const QString& fixtureName, QString* why);
    void stop();

    // What the peer was asked so far ("GetCellInfo", "Signal.Setup:2", ...).
    QStringList callLog() const;
    // The modem goes away (ModemManager then lists no modem).
    bool removeModem() const;
    // The modem serves another fixture from now on.
    bool loadFixture(const QString& fixtureName) const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_busAddress;
};

} // namespace plenvix::test
