// The application window: a phone-like portrait frame, 320 by 568 points by
// default (points are Qt's device-independent pixels; the screen's scale
// and QT_SCALE_FACTOR make them larger), showing one root view controller
// over its whole area. The key window is where alerts, sheets and menus
// appear.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class ViewController;

class Window : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 320;
    static constexpr int DesignHeight = 568;

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    ViewController* rootViewController() const { return m_root.get(); }

    // Shows the window, makes it the key window, and lets the root view
    // controller appear. The first window shown in the application is the
    // one whose first frame FirstFrame waits for.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static Window* keyWindow();

signals:
    // The window was minimised, or came back from it.
    void minimizedChanged(bool minimized);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<ViewController> m_root;
};
