// One hop of a traced route: the node that answered the probes sent with
// one time-to-live, and how long its answer took; a hop that stayed silent
// has the address "*" and the time 0. Hops carry addresses only (the
// name is empty for an answering hop, "*" for a silent one).
#pragma once

#include <QList>
#include <QString>

class NQHop {
public:
    NQHop() = default;
    NQHop(const QString& hostName, const QString& hostAddress, int ttl, double elapsedTime);
    // The hop of a time-to-live that got no answer.
    static NQHop silent(int ttl);

    const QString& hostName() const { return m_hostName; }
    void setHostName(const QString& v) { m_hostName = v; }
    const QString& hostAddress() const { return m_hostAddress; }
    void setHostAddress(const QString& v) { m_hostAddress = v; }
    int ttl() const { return m_ttl; }
    void setTtl(int v) { m_ttl = v; }
    // Seconds from just before the probe was sent to just after its answer
    // arrived.
    double elapsedTime() const { return m_elapsedTime; }
    void setElapsedTime(double v) { m_elapsedTime = v; }
    bool isSilent() const { return m_hostAddress == QLatin1String("*"); }

    // A readable dump of the four fields.
    QString description() const;

    bool operator==(const NQHop& other) const = default;

private:
    QString m_hostName;
    QString m_hostAddress;
    int m_ttl = 0;
    double m_elapsedTime = 0.0;
};

using NQHopList = QList<NQHop>;
