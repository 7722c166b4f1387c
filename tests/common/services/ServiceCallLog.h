// The ordered record that the recording service fakes write into, one line
// per call ("analytics.start a1b2…"), so a test sees which services were
// called and in what order across all of them.
#pragma once

#include <QMutex>
#include <QStringList>

class ServiceCallLog {
public:
    static ServiceCallLog& shared();
    void append(const QString& line);
    QStringList lines() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
