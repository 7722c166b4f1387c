#include "platform/ui/ProgressHUD.h"

#include "platform/ui/ActivityIndicatorView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

ProgressHUD::ProgressHUD(QWidget* view)
    : QWidget(view)
    , m_box(new QWidget(this))
    , m_spinner(new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge, m_box))
    , m_bar(new QProgressBar(m_box))
    , m_label(new QLabel(m_box))
    , m_details(new QLabel(m_box))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ProgressHUD"));
    m_box->setObjectName(QStringLiteral("ProgressHUDBox"));
    m_box->setAttribute(Qt::WA_StyledBackground, true);
    m_box->setStyleSheet(QStringLiteral(
        "#ProgressHUDBox { background: rgba(0,0,0,200); border-radius: 10px; }"
        "QLabel { color: white; background: transparent; }"
        "QProgressBar { border: 1px solid white; border-radius: 4px; background: transparent; max-height: 8px; }"
        "QProgressBar::chunk { background: white; border-radius: 3px; }"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPixelSize(16);
    font.setBold(true);
    m_label->setFont(font);
    m_details->setAlignment(Qt::AlignCenter);
    m_details->setWordWrap(true);
    QFont small = m_details->font();
    small.setPixelSize(12);
    m_details->setFont(small);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_spinner->setHidesWhenStopped(false);

    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(20, 20, 20, 20);
    boxLayout->setSpacing(8);
    boxLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    boxLayout->addWidget(m_bar);
    boxLayout->addWidget(m_label);
    boxLayout->addWidget(m_details);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_box, 0, Qt::AlignCenter);
    layout->addStretch();
    m_box->setMinimumWidth(110);
    m_box->setMaximumWidth(260);

    m_hideTimer->setSingleShot(true);
    m_hideTimer->setTimerType(Qt::PreciseTimer);
    connect(m_hideTimer, &QTimer::timeout, this, [this] { hide(true); });
    if (view) {
        view->installEventFilter(this);
        setGeometry(view->rect());
    }
    refresh();
    QWidget::hide();
}

ProgressHUD* ProgressHUD::showHUDAddedTo(QWidget* view, bool animated)
{
    auto* hud = new ProgressHUD(view);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->show(animated);
    return hud;
}

QList<ProgressHUD*> ProgressHUD::allHUDsForView(QWidget* view)
{
    QList<ProgressHUD*> list;
    if (!view)
        return list;
    for (QObject* child : view->children()) {
        if (auto* hud = qobject_cast<ProgressHUD*>(child))
            list.append(hud);
    }
    return list;
}

bool ProgressHUD::hideHUDForView(QWidget* view, bool animated)
{
    const QList<ProgressHUD*> list = allHUDsForView(view);
    if (list.isEmpty())
        return false;
    ProgressHUD* hud = list.last();
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

int ProgressHUD::hideAllHUDsForView(QWidget* view, bool animated)
{
    const QList<ProgressHUD*> list = allHUDsForView(view);
    for (ProgressHUD* hud : list) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return int(list.size());
}

QString ProgressHUD::labelText() const
{
    return m_label->text();
}

void ProgressHUD::setLabelText(const QString& text)
{
    m_label->setText(text);
    refresh();
}

QString ProgressHUD::detailsLabelText() const
{
    return m_details->text();
}

void ProgressHUD::setDetailsLabelText(const QString& text)
{
    m_details->setText(text);
    refresh();
}

void ProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    refresh();
}

void ProgressHUD::setProgress(float progress)
{
    m_progress = qBound(0.0f, progress, 1.0f);
    m_bar->setValue(int(m_progress * 1000));
}

void ProgressHUD::refresh()
{
    m_label->setVisible(!m_label->text().isEmpty());
    m_details->setVisible(!m_details->text().isEmpty());
    m_bar->setVisible(m_mode == Mode::Determinate);
    m_spinner->setVisible(m_mode == Mode::Indeterminate);
    if (m_mode == Mode::Indeterminate && m_showing)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
}

void ProgressHUD::show(bool)
{
    m_hideTimer->stop();
    m_showing = true;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    QWidget::show();
    refresh();
}

void ProgressHUD::hide(bool)
{
    m_hideTimer->stop();
    m_showing = false;
    m_spinner->stopAnimating();
    QWidget::hide();
    emit wasHidden();
    if (m_removeOnHide) {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
    }
}

void ProgressHUD::hide(bool animated, int afterDelayMs)
{
    Q_UNUSED(animated);
    m_hideTimer->start(qMax(0, afterDelayMs));
}

void ProgressHUD::paintEvent(QPaintEvent*)
{
    // Transparent cover: it only catches touches meant for the view below.
}

bool ProgressHUD::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
