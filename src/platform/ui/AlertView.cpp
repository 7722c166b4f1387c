#include "platform/ui/AlertView.h"

#include "platform/ui/Overlay.h"
#include "platform/ui/TextField.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// The index of a button of the alert, on its widget.
constexpr char ButtonIndexProperty[] = "alertButtonIndex";
// The least room around the box in its window.
constexpr int kWindowMargin = 16;
// The box's width and the side margins of its texts.
constexpr int kPanelWidth = 270;
constexpr int kTextMargin = 16;

// The height of the whole message at the box's text width.
int messageHeight(QTextEdit* view)
{
    view->ensurePolished();
    // Laid out apart, so the view's own layout of its text stays as it is.
    const std::unique_ptr<QTextDocument> copy(view->document()->clone());
    copy->setDefaultFont(view->font());
    copy->setTextWidth(kPanelWidth - 2 * kTextMargin);
    return int(std::ceil(copy->size().height()));
}

// The message: a text the tester can select and copy. A copy leaves out
// the zero-width spaces that give a long path or address its places to
// wrap, so a copied path or command works as it is.
class MessageView : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        auto* data = new QMimeData;
        QString text = textCursor().selection().toPlainText();
        data->setText(text.remove(QChar(0x200B)));
        return data;
    }
};

QList<QPointer<AlertView>>& visibleList()
{
    static QList<QPointer<AlertView>> list;
    return list;
}

const char* kPanelStyle =
    "#AlertPanel { background: #f9f9f9; border-radius: 12px; }"
    "#AlertTitle { font-size: 17px; font-weight: bold; color: black; }"
    "#AlertMessage { font-size: 14px; color: black; background: transparent; border: none; }"
    "QPushButton { border: none; border-top: 1px solid #d0d0d4; color: #007aff; font-size: 17px;"
    "  min-height: 44px; background: transparent; }"
    "QPushButton:pressed { background: #e6e6ea; }"
    "QPushButton[cancel=\"true\"] { font-weight: bold; }"
    "QPushButton[divider=\"true\"] { border-left: 1px solid #d0d0d4; }";
} // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles, QObject* parent)
    : QObject(parent)
    , m_title(title)
    , m_message(message)
    , m_delegate(delegate)
{
    if (!cancelButtonTitle.isEmpty()) {
        m_buttons.append(cancelButtonTitle);
        m_cancelIndex = 0;
    }
    m_buttons.append(otherButtonTitles);
}

AlertView::~AlertView()
{
    visibleList().removeAll(QPointer<AlertView>(this));
    visibleList().removeAll(QPointer<AlertView>());
    if (m_overlay)
        delete m_overlay.data();
    delete m_textField.data();
    for (const QPointer<TextField>& field : m_moreFields)
        delete field.data();
}

void AlertView::setTitle(const QString& title)
{
    m_title = title;
    if (m_panel)
        if (auto* label = m_panel->findChild<QLabel*>(QStringLiteral("AlertTitle")))
            label->setText(title), label->setVisible(!title.isEmpty());
}

void AlertView::setMessage(const QString& message)
{
    m_message = message;
    if (m_panel)
        if (auto* label = m_panel->findChild<QLabel*>(QStringLiteral("AlertMessage")))
            label->setText(message.trimmed()), label->setVisible(!message.trimmed().isEmpty());
}

int AlertView::addButtonWithTitle(const QString& title)
{
    m_buttons.append(title);
    return int(m_buttons.size()) - 1;
}

void AlertView::setAlertViewStyle(Style style)
{
    m_style = style;
    if (style != Style::Default && !m_textField) {
        m_textField = new TextField;
    }
    if (m_textField)
        m_textField->setSecureTextEntry(style == Style::SecureTextInput);
}

TextField* AlertView::textFieldAtIndex(int index)
{
    if (m_style == Style::Default)
        return nullptr;
    if (index == 0)
        return m_textField;
    return index > 0 && index <= m_moreFields.size() ? m_moreFields.at(index - 1).data() : nullptr;
}

TextField* AlertView::addTextField()
{
    if (m_style == Style::Default) {
        setAlertViewStyle(Style::PlainTextInput);
        return m_textField;
    }
    auto* field = new TextField;
    m_moreFields.append(field);
    return field;
}

QWidget* AlertView::panel() const
{
    return m_panel.data();
}

void AlertView::buildPanel()
{
    auto* panel = new QFrame(m_overlay);
    panel->setObjectName(QStringLiteral("AlertPanel"));
    panel->setStyleSheet(QString::fromLatin1(kPanelStyle));
    panel->setFixedWidth(kPanelWidth);
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 80));
    panel->setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 18, 0, 0);
    layout->setSpacing(0);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(kTextMargin, 0, kTextMargin, 16);
    texts->setSpacing(6);
    auto* title = new QLabel(m_title, panel);
    title->setObjectName(QStringLiteral("AlertTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setVisible(!m_title.isEmpty());
    // The screens frame some messages with line breaks; the box has its own
    // margins. The message wraps between words, and inside a word longer
    // than a line (a command or an address), and scrolls when the window
    // cannot show it whole (fitPanel()); it can be selected, so a command
    // it names can be copied.
    auto* message = new MessageView(panel);
    message->setObjectName(QStringLiteral("AlertMessage"));
    message->setReadOnly(true);
    message->setFrameShape(QFrame::NoFrame);
    message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setContextMenuPolicy(Qt::NoContextMenu);
    message->viewport()->setAutoFillBackground(false);
    message->document()->setDocumentMargin(0);
    QTextOption option = message->document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    message->document()->setDefaultTextOption(option);
    message->setPlainText(m_message.trimmed());
    message->setVisible(!m_message.trimmed().isEmpty());
    message->setFixedHeight(messageHeight(message));
    m_messageView = message;
    // A wrapped title is as tall as its lines at the panel's width; the
    // layout would size it by a width of its own guess and cut lines off.
    title->setMinimumHeight(title->heightForWidth(panel->width() - 32));
    texts->addWidget(title);
    texts->addWidget(message);
    if (m_textField) {
        m_textField->setParent(panel);
        texts->addWidget(m_textField);
        m_textField->show();
    }
    for (const QPointer<TextField>& field : m_moreFields) {
        if (!field)
            continue;
        field->setParent(panel);
        texts->addWidget(field);
        field->show();
    }
    layout->addLayout(texts);

    if (!m_buttons.isEmpty()) {
        QBoxLayout* row = m_buttons.size() == 2 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                                : static_cast<QBoxLayout*>(new QVBoxLayout);
        row->setSpacing(0);
        for (int i = 0; i < m_buttons.size(); ++i) {
            auto* button = new QPushButton(m_buttons[i], panel);
            button->setProperty("cancel", i == m_cancelIndex);
            button->setProperty("divider", m_buttons.size() == 2 && i == 1);
            button->setCursor(Qt::PointingHandCursor);
            button->setProperty(ButtonIndexProperty, i);
            connect(button, &QPushButton::clicked, this, [this, i] { clickButtonAtIndex(i); });
            row->addWidget(button);
        }
        layout->addLayout(row);
    } else {
        layout->addSpacing(4);
    }
    m_panel = panel;
}

void AlertView::show()
{
    if (m_visible || m_dismissed)
        return;
    m_overlay = new Overlay;
    m_overlay->setObjectName(QStringLiteral("AlertOverlay"));
    buildPanel();
    auto* center = new QVBoxLayout(m_overlay);
    center->addStretch();
    center->addWidget(m_panel, 0, Qt::AlignHCenter);
    center->addStretch();
    center->setContentsMargins(0, kWindowMargin, 0, kWindowMargin);
    m_overlay->present();
    fitPanel();
    m_overlay->installEventFilter(this);
    // The fields see a key first: Return and Escape are taken there, before
    // a field acts on them itself.
    if (m_textField)
        m_textField->installEventFilter(this);
    for (const QPointer<TextField>& field : m_moreFields) {
        if (field)
            field->installEventFilter(this);
    }
    if (m_textField)
        m_textField->setFocus();
    m_visible = true;
    visibleList().append(QPointer<AlertView>(this));
}

void AlertView::fitPanel()
{
    if (!m_panel || !m_overlay || !m_messageView || m_messageView->isHidden())
        return;
    const int full = messageHeight(m_messageView);
    m_messageView->setFixedHeight(full);
    m_panel->layout()->activate();
    const int room = m_overlay->height() - 2 * kWindowMargin;
    const int over = m_panel->sizeHint().height() - room;
    const int least = m_messageView->fontMetrics().lineSpacing() * 2;
    const int height = over > 0 ? std::max(least, full - over) : full;
    m_messageView->setFixedHeight(height);
    m_messageView->setVerticalScrollBarPolicy(height < full ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

int AlertView::defaultButtonIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (i != m_cancelIndex)
            return i;
    }
    return m_cancelIndex;
}

int AlertView::escapeButtonIndex() const
{
    const int defaultIndex = defaultButtonIndex();
    if (m_cancelIndex >= 0 && m_cancelIndex != defaultIndex)
        return m_cancelIndex;
    // A message alert with one button: Escape closes it with that button.
    if (m_style == Style::Default && m_buttons.size() == 1)
        return 0;
    return -1;
}

bool AlertView::handleKey(QKeyEvent* key)
{
    // Return presses the default button and Escape the cancel button, as a
    // desktop dialog does. An input alert whose only button confirms the
    // entry waits for Return: Escape there would confirm what was typed.
    if (!m_visible || m_buttons.isEmpty())
        return false;
    if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    int index = -1;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A button that Tab has given the focus is the one Return presses,
        // as in a desktop dialog; otherwise the default button.
        index = defaultButtonIndex();
        QWidget* focus = m_overlay ? m_overlay->window()->focusWidget() : nullptr;
        if (focus && m_panel && m_panel->isAncestorOf(focus) && focus->property(ButtonIndexProperty).isValid())
            index = focus->property(ButtonIndexProperty).toInt();
    }
    else if (key->key() == Qt::Key_Escape)
        index = escapeButtonIndex();
    else
        return false;
    if (index >= 0)
        clickButtonAtIndex(index);
    return true;
}

bool AlertView::eventFilter(QObject* watched, QEvent* event)
{
    // The event type first: the overlay also passes its own destruction
    // through here, when it is no longer an Overlay, and comparing it with
    // m_overlay casts it to one.
    if (event->type() == QEvent::Resize && watched == m_overlay)
        fitPanel();
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

void AlertView::clickButtonAtIndex(int buttonIndex)
{
    if (!m_visible || buttonIndex < 0 || buttonIndex >= m_buttons.size())
        return;
    QPointer<AlertView> self(this);
    emit clickedButtonAtIndex(buttonIndex);
    if (self && m_delegate)
        m_delegate->alertViewClickedButtonAtIndex(this, buttonIndex);
    if (self)
        dismissWithClickedButtonIndex(buttonIndex, true);
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool)
{
    if (!m_visible)
        return;
    QPointer<AlertView> self(this);
    if (m_delegate)
        m_delegate->alertViewWillDismissWithButtonIndex(this, buttonIndex);
    if (!self)
        return;
    m_visible = false;
    m_dismissed = true;
    visibleList().removeAll(QPointer<AlertView>(this));
    if (m_overlay)
        m_overlay->hide();
    if (m_delegate)
        m_delegate->alertViewDidDismissWithButtonIndex(this, buttonIndex);
    if (!self)
        return;
    emit dismissed(buttonIndex);
    if (self)
        deleteLater();
}

QList<AlertView*> AlertView::visibleAlerts()
{
    QList<AlertView*> list;
    for (const auto& alert : visibleList()) {
        if (alert && alert->m_visible)
            list.append(alert.data());
    }
    return list;
}

AlertView* AlertView::topAlert()
{
    const QList<AlertView*> list = visibleAlerts();
    return list.isEmpty() ? nullptr : list.last();
}
