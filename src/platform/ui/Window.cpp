#include "platform/ui/Window.h"

#include "platform/ui/FirstFrame.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/ViewController.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

namespace {
QPointer<Window> g_keyWindow;
}

Window::Window(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    resize(DesignWidth, DesignHeight);
    setMinimumSize(240, 400);
    // The focused control carries a mark, and Tab goes through the controls
    // in reading order.
    FocusMark::install();
}

Window::~Window()
{
    if (m_root && m_root->isViewLoaded() && m_root->view()->parentWidget() == this)
        m_root->view()->setParent(nullptr);
}

Window* Window::keyWindow()
{
    return g_keyWindow.data();
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller)
{
    if (m_root == controller)
        return;
    std::shared_ptr<ViewController> old = m_root;
    const bool shown = isVisible();
    if (old) {
        if (shown) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        if (old->isViewLoaded()) {
            old->view()->hide();
            old->view()->setParent(nullptr);
        }
    }
    m_root = controller;
    if (!controller)
        return;
    QWidget* view = controller->view();
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    if (shown) {
        controller->beginAppearanceTransition(true, false);
        QPointer<ViewController> guard(controller.get());
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->endAppearanceTransition();
        });
    }
}

void Window::makeKeyAndVisible()
{
    g_keyWindow = this;
    const bool wasVisible = isVisible();
    if (!wasVisible)
        FirstFrame::awaitWindow(this);
    show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
    if (!wasVisible && m_root) {
        m_root->beginAppearanceTransition(true, false);
        QPointer<ViewController> guard(m_root.get());
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->endAppearanceTransition();
        });
    }
}

void Window::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setGeometry(rect());
}

void Window::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowMinimized;
        const bool is = windowState() & Qt::WindowMinimized;
        if (was != is)
            emit minimizedChanged(is);
    }
}

void Window::closeEvent(QCloseEvent* event)
{
    if (m_root && m_root->isAppeared()) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
    QWidget::closeEvent(event);
}
