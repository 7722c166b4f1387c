// Screens for the screen-layer tests: a controller that writes each
// appearance call into a shared log, and a fixture with a shown window.
#pragma once

#include "platform/ui/NavigationController.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QStringList>
#include <memory>

class LoggingScreen : public ViewController {
    Q_OBJECT
public:
    LoggingScreen(const QString& name, QStringList* log)
        : m_name(name)
        , m_log(log)
    {
        setTitle(name);
    }
    QString name() const { return m_name; }
    int loads = 0;

protected:
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool) override { m_log->append(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log->append(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log->append(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log->append(m_name + ".didDisappear"); }

private:
    QString m_name;
    QStringList* m_log;
};

inline QString screenName(ViewController* controller)
{
    auto* screen = qobject_cast<LoggingScreen*>(controller);
    return screen ? screen->name() : QStringLiteral("?");
}
