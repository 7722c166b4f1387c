#include "services/ServiceCallLog.h"

ServiceCallLog& ServiceCallLog::shared()
{
    static ServiceCallLog log;
    return log;
}

void ServiceCallLog::append(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    m_lines.append(line);
}

QStringList ServiceCallLog::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void ServiceCallLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
