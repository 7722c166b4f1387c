// An alert: a title, a message and buttons in a box over the key window.
// The delegate learns which button was tapped (by index: the cancel button
// is 0 when there is one, then the other buttons in order) and when the
// alert went away; the tag tells a screen's alerts apart. An alert without
// buttons stays until dismissWithClickedButtonIndex() closes it, usually
// from a one-shot timer of its screen. The text-input style adds one text
// field.
//
// Keys (on the desktop): Return presses the default button, the first that
// is not the cancel button ("确定" of "取消"/"确定"), or the only button;
// Escape presses the cancel button when the alert has another one to
// confirm with. A message alert with one button takes both keys on it; an
// input alert whose only button confirms the entry waits for Return. An
// alert without buttons leaves the keys to the screen.
//
// Life: create with new; after it is dismissed the alert deletes itself
// (hold it in a QPointer). An alert never shown is deleted by its parent or
// its creator. Tests read visibleAlerts() and tap with clickButtonAtIndex().
//
// A message too long for the window scrolls inside the box, which always
// fits the window's height with its title and buttons in view.
#pragma once

#include "platform/ui/WeakDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AlertView;
class Overlay;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;
class TextField;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // A tap on a button; the alert closes right after.
    virtual void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView* alertView, int buttonIndex) {}
};

class AlertView : public QObject {
    Q_OBJECT
public:
    enum class Style { Default, PlainTextInput, SecureTextInput };

    AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
              const QString& cancelButtonTitle, const QStringList& otherButtonTitles = {},
              QObject* parent = nullptr);
    ~AlertView() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString message() const { return m_message; }
    void setMessage(const QString& message);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    AlertViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(AlertViewDelegate* delegate) { m_delegate = delegate; }

    int addButtonWithTitle(const QString& title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int index) const { return m_buttons.value(index); }
    QStringList buttonTitles() const { return m_buttons; }
    int cancelButtonIndex() const { return m_cancelIndex; }
    // The button that Return presses; -1 when the alert has none.
    int defaultButtonIndex() const;
    // The button that Escape presses; -1 when none does.
    int escapeButtonIndex() const;

    Style alertViewStyle() const { return m_style; }
    void setAlertViewStyle(Style style);
    // The text field of the input styles (index 0), the fields added after
    // it (1, 2, ...), else null.
    TextField* textFieldAtIndex(int index);
    // One more plain text field under the others (an alert of the default
    // style becomes a text-input one); before show(). Returns it.
    TextField* addTextField();

    void show();
    bool isVisible() const { return m_visible; }
    // Closes the alert as if that button had closed it, without telling the
    // delegate of a tap (it hears will/did dismiss).
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // What a tap on the button does.
    void clickButtonAtIndex(int buttonIndex);

    // The alerts on screen, oldest first; the last one is on top.
    static QList<AlertView*> visibleAlerts();
    static AlertView* topAlert();

    // The box as drawn (null until shown), for screenshots.
    QWidget* panel() const;

signals:
    void clickedButtonAtIndex(int buttonIndex);
    void dismissed(int buttonIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    // Fits the box into the window's height: the message gets the room that
    // the title, fields and buttons leave and scrolls beyond it.
    void fitPanel();
    // Return and Escape; true when the key was taken.
    bool handleKey(QKeyEvent* key);

    QString m_title;
    QString m_message;
    QStringList m_buttons;
    int m_cancelIndex = -1;
    int m_tag = 0;
    Style m_style = Style::Default;
    WeakDelegate<AlertViewDelegate> m_delegate;
    QPointer<TextField> m_textField;
    QList<QPointer<TextField>> m_moreFields;
    QPointer<Overlay> m_overlay;
    QPointer<QWidget> m_panel;
    QPointer<QTextEdit> m_messageView;
    bool m_visible = false;
    bool m_dismissed = false;
};
