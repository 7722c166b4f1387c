// The application object of the screen layer: the idle timer (switched
// off, the desktop's screen saver is inhibited over D-Bus where present),
// opening a URL through the desktop, and the moves between foreground and
// background (the application hidden or suspended, or its window
// minimised, and back), and the end of the application (its window closed,
// or a request to end from outside). One per process, on the main thread.
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

class ScreenSaverInhibitor;

class Application : public QObject {
    Q_OBJECT
public:
    static Application& sharedApplication();

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);
    ScreenSaverInhibitor* screenSaverInhibitor() const { return m_inhibitor; }

    // Opens the URL with the desktop's handler; returns whether it could.
    bool openURL(const QUrl& url);
    // Replaces the desktop for openURL (tests record instead); an empty
    // function restores it.
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_opener = std::move(opener); }

    bool isInBackground() const { return m_background; }
    // Called by the window when it is minimised or restored.
    void setWindowMinimized(bool minimized);
    // Called once by the application delegate when the application is about
    // to end: tells willTerminate, while every screen is still in place.
    void notifyWillTerminate() { emit willTerminate(); }

signals:
    void didEnterBackground();
    void willEnterForeground();
    // The application ends: what runs is ended the way a tester ends it,
    // synchronously, before the window goes.
    void willTerminate();

private:
    Application();
    void setBackground(bool background);

    ScreenSaverInhibitor* m_inhibitor;
    std::function<bool(const QUrl&)> m_opener;
    bool m_idleTimerDisabled = false;
    bool m_background = false;
    bool m_minimized = false;
    bool m_hidden = false;
};
