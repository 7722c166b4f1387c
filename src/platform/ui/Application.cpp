#include "platform/ui/Application.h"

#include "platform/ui/FirstFrame.h"
#include "platform/ui/ScreenSaverInhibitor.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>

Application& Application::sharedApplication()
{
    // Parented to the application instance, so it goes with it.
    static Application* instance = nullptr;
    static QObject* owner = nullptr;
    if (!instance || owner != QCoreApplication::instance()) {
        instance = new Application;
        owner = QCoreApplication::instance();
        if (owner)
            instance->setParent(owner);
    }
    return *instance;
}

Application::Application()
    : m_inhibitor(new ScreenSaverInhibitor(this))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_hidden = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
            setBackground(m_hidden || m_minimized);
        });
    }
}

void Application::setIdleTimerDisabled(bool disabled)
{
    m_idleTimerDisabled = disabled;
    // The desktop is asked over the session bus, which the first frame does
    // not need: from the next turn of the event loop (the launch makes its
    // window after this call) and once the first frame is drawn, with the
    // latest wish.
    QTimer::singleShot(0, this, [this] {
        FirstFrame::whenDrawn(this, [this] { m_inhibitor->setInhibited(m_idleTimerDisabled); });
    });
}

bool Application::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (m_opener)
        return m_opener(url);
    return QDesktopServices::openUrl(url);
}

void Application::setWindowMinimized(bool minimized)
{
    m_minimized = minimized;
    setBackground(m_hidden || m_minimized);
}

void Application::setBackground(bool background)
{
    if (m_background == background)
        return;
    m_background = background;
    if (background)
        emit didEnterBackground();
    else
        emit willEnterForeground();
}
