#include "platform/ui/ShareSheet.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

QPointer<ShareSheet>& current()
{
    static QPointer<ShareSheet> sheet;
    return sheet;
}

class CopyActivity : public ShareActivity {
public:
    QString activityType() const override { return QStringLiteral("copy"); }
    QString activityTitle() const override { return QStringLiteral("拷贝"); }
    bool canPerformWithItems(const ShareItems& items) const override
    {
        return !items.text.isEmpty() || items.url.isValid() || !items.image.isNull();
    }
    bool performWithItems(const ShareItems& items) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        QStringList parts;
        if (!items.text.isEmpty())
            parts << items.text;
        if (items.url.isValid())
            parts << items.url.toString();
        if (!parts.isEmpty())
            clipboard->setText(parts.join(QLatin1Char('\n')));
        else
            clipboard->setImage(items.image);
        return true;
    }
};

class SaveImageActivity : public ShareActivity {
public:
    QString activityType() const override { return QStringLiteral("save-image"); }
    QString activityTitle() const override { return QStringLiteral("存储图像"); }
    bool canPerformWithItems(const ShareItems& items) const override { return !items.image.isNull(); }
    bool performWithItems(const ShareItems& items) override
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(
            QStringLiteral("plenvix-%1.png").arg(QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz")));
        return items.image.save(path, "PNG");
    }
};

class OpenLinkActivity : public ShareActivity {
public:
    QString activityType() const override { return QStringLiteral("open-link"); }
    QString activityTitle() const override { return QStringLiteral("在浏览器中打开"); }
    bool canPerformWithItems(const ShareItems& items) const override { return items.url.isValid(); }
    bool performWithItems(const ShareItems& items) override { return Application::sharedApplication().openURL(items.url); }
};

} // namespace

QList<std::shared_ptr<ShareActivity>> ShareSheet::builtInActivities()
{
    return {std::make_shared<CopyActivity>(), std::make_shared<SaveImageActivity>(),
            std::make_shared<OpenLinkActivity>()};
}

ShareSheet::ShareSheet(const ShareItems& items, QList<std::shared_ptr<ShareActivity>> applicationActivities,
                       QObject* parent)
    : QObject(parent)
    , m_items(items)
{
    for (const auto& activity : applicationActivities + builtInActivities()) {
        if (activity && activity->canPerformWithItems(items))
            m_activities.append(activity);
    }
}

void ShareSheet::setExcludedActivityTypes(const QStringList& types)
{
    m_activities.removeIf([&types](const std::shared_ptr<ShareActivity>& activity) {
        return types.contains(activity->activityType());
    });
}

ShareSheet::~ShareSheet()
{
    if (m_sheet)
        delete m_sheet.data();
}

QStringList ShareSheet::activityTitles() const
{
    QStringList titles;
    for (const auto& activity : m_activities)
        titles.append(activity->activityTitle());
    return titles;
}

void ShareSheet::show(QWidget* view)
{
    if (m_sheet || m_finished)
        return;
    auto* sheet = new ActionSheet;
    for (int i = 0; i < m_activities.size(); ++i)
        sheet->addButton(m_activities[i]->activityTitle(), [this, i] { performActivityAtIndex(i); });
    sheet->setCancelButtonTitle(QStringLiteral("取消"));
    sheet->setCornerRadius(12);
    connect(sheet, &ActionSheet::dismissed, this, [this](int index) {
        if (index < 0)
            cancel();
    });
    m_sheet = sheet;
    sheet->showFromBottom(view);
    current() = this;
}

bool ShareSheet::isVisible() const
{
    return m_sheet && m_sheet->isVisible();
}

void ShareSheet::performActivityAtIndex(int index)
{
    if (m_finished || index < 0 || index >= m_activities.size())
        return;
    if (m_sheet && m_sheet->isVisible()) {
        disconnect(m_sheet, nullptr, this, nullptr); // closing it here is no cancel
        m_sheet->dismiss();
    }
    std::shared_ptr<ShareActivity> activity = m_activities[index];
    finish(activity->activityType(), activity->performWithItems(m_items));
}

void ShareSheet::cancel()
{
    if (m_sheet && m_sheet->isVisible())
        m_sheet->dismiss();
    finish(QString(), false);
}

void ShareSheet::finish(const QString& type, bool completed)
{
    if (m_finished)
        return;
    m_finished = true;
    if (current() == this)
        current() = nullptr;
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    deleteLater();
    if (completion)
        completion(type, completed);
}

ShareSheet* ShareSheet::visibleSheet()
{
    ShareSheet* sheet = current().data();
    return sheet && !sheet->m_finished ? sheet : nullptr;
}
