// The share sheet: what is shared (a text, an image, a link) and the
// activities that can take it, shown from the bottom of the window. Built in
// are copying to the clipboard, saving the image to the pictures folder and
// opening the link through the desktop; services add their own activities.
// The completion hears which activity ran (empty when cancelled). Tests read
// visibleSheet() and run an activity with performActivityAtIndex().
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class ActionSheet;
class QWidget;

struct ShareItems {
    QString text;
    QImage image;
    QUrl url;
};

class ShareActivity {
public:
    virtual ~ShareActivity() = default;
    virtual QString activityType() const = 0;
    virtual QString activityTitle() const = 0;
    virtual bool canPerformWithItems(const ShareItems& items) const { return true; }
    // Returns whether the activity completed.
    virtual bool performWithItems(const ShareItems& items) = 0;
};

class ShareSheet : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& activityType, bool completed)>;

    ShareSheet(const ShareItems& items, QList<std::shared_ptr<ShareActivity>> applicationActivities,
               QObject* parent = nullptr);
    ~ShareSheet() override;

    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // The activities that can take the items, services' first.
    QList<std::shared_ptr<ShareActivity>> activities() const { return m_activities; }
    QStringList activityTitles() const;
    // Leaves out the activities of these types (before show()).
    void setExcludedActivityTypes(const QStringList& types);
    // The types of the built-in activities.
    static inline const QString CopyActivityType = QStringLiteral("copy");
    static inline const QString SaveImageActivityType = QStringLiteral("save-image");
    static inline const QString OpenLinkActivityType = QStringLiteral("open-link");
    const ShareItems& items() const { return m_items; }

    void show(QWidget* view = nullptr);
    bool isVisible() const;
    void performActivityAtIndex(int index);
    void cancel();

    static ShareSheet* visibleSheet();
    // The built-in activities.
    static QList<std::shared_ptr<ShareActivity>> builtInActivities();

private:
    void finish(const QString& type, bool completed);

    ShareItems m_items;
    QList<std::shared_ptr<ShareActivity>> m_activities;
    Completion m_completion;
    QPointer<ActionSheet> m_sheet;
    bool m_finished = false;
};
