#include "probes/ftp/FtpSessionThread.h"

#include "probes/ftp/FtpController.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtDebug>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFtp)

FtpSessionThread::~FtpSessionThread()
{
    stop();
}

bool FtpSessionThread::start(std::shared_ptr<FtpController> controller, const QVariantMap& parameters)
{
    if (m_thread || !controller)
        return false;
    m_controller = controller;
    m_thread = QThread::create([controller, parameters]() { controller->FtpSessionRun(parameters); });
    m_thread->setObjectName(QString::fromLatin1(kName));
    m_thread->start();
    return true;
}

bool FtpSessionThread::wait(int timeoutMs)
{
    if (!m_thread)
        return true;
    if (!m_thread->wait(QDeadlineTimer(timeoutMs)))
        return false;
    delete m_thread;
    m_thread = nullptr;
    return true;
}

bool FtpSessionThread::stop(int timeoutMs)
{
    if (!m_thread)
        return true;
    if (m_controller)
        m_controller->cancel();
    // Called from inside a step the worker handed over (the session's end
    // starting the next session, which tears this one down): the worker
    // waits for that step to return and ends right after it, so waiting
    // for it here would only hold the main thread for the whole bound. A
    // worker still opening its connection may be inside the host-name
    // lookup, which ends only when the system resolver gives up; it sees
    // the cancellation right after and ends by itself.
    const bool leaveToItself = m_controller && (m_controller->isInMainStep() || m_controller->isConnecting());
    if (!leaveToItself) {
        if (wait(timeoutMs))
            return true;
        qCWarning(lcFtp, "%s did not stop within %d ms; it ends on its own", kName, timeoutMs);
    }
    QThread* thread = m_thread;
    m_thread = nullptr;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
    return false;
}

bool FtpSessionThread::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}
