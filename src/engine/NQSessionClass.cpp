#include "engine/NQSessionClass.h"

#include "core/DateTimeUtils.h"
#include "core/NQDbTableClass.h"
#include "engine/NQSignalSnapshot.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSessionBase, "plenvix.engine.session")

NQSessionClass::NQSessionClass(QObject* parent)
    : QObject(parent)
{
}

NQSessionClass::~NQSessionClass() = default;

void NQSessionClass::takeBeginSnapshot()
{
    m_startTime = DateTimeUtils::getCurrentTime();
    m_beginSingnalDataId = NQSignalSnapshot::take();
}

void NQSessionClass::runSession(NQConfigRow)
{
    m_cancelled = false;
    takeBeginSnapshot();
}

void NQSessionClass::cancelSession() {}

void NQSessionClass::onSessionStart()
{
    takeBeginSnapshot();
}

void NQSessionClass::onSessionFinish()
{
    saveEndSignal();
}

void NQSessionClass::saveEndSignal()
{
    m_endSingnalDataId = NQSignalSnapshot::take();
}

void NQSessionClass::release()
{
    m_sessionDelegate.reset();
}

bool NQSessionClass::commitResult(NQDbTableClass& row) const
{
    if (m_cancelled) {
        qCDebug(lcSessionBase).noquote() << "a result of a cancelled session is not stored:" << row.getTableName();
        return false;
    }
    row.commit();
    return true;
}

void NQSessionClass::sendSessionStart(const QVariantMap& info)
{
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionStart(info);
}

void NQSessionClass::sendSessionFinish(const QVariantMap& info)
{
    if (m_cancelled)
        return; // the late end of a cancelled session reaches nobody
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionFinish(info);
}

void NQSessionClass::sendSessionCancel(const QVariantMap& info)
{
    // Marked first: the receiver may stop the run from inside the event.
    m_cancelled = true;
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionCancel(info);
}

void NQSessionClass::sendSessionError(const QVariantMap& info)
{
    if (m_cancelled)
        return;
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionError(info);
}

void NQSessionClass::sendSessionInfo(const QVariantMap& info)
{
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionInfo(info);
}

void NQSessionClass::sendSessionLog(const QVariantMap& info)
{
    if (auto* receiver = m_sessionDelegate.get())
        receiver->onSessionLog(info);
}
