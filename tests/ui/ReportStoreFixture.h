// Fixture of the report screen tests: a fresh store per test, helpers that
// write runs, configuration rows, result rows and signal snapshots exactly
// as given (a column left out of a map is NULL in the row), and a window
// that shows a screen inside a navigation controller.
#pragma once

#include "QtGTestPrinters.h"

#include "FreshDatabase.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "core/NQDatabase.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "reports/NQRadioPort.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStringList>
#include <memory>

namespace reportscreens {

// One row as the user reads it.
struct ShownRow {
    QString label;
    QString value;
    bool operator==(const ShownRow& other) const { return label == other.label && value == other.value; }
};
using ShownRows = QList<ShownRow>;

inline void PrintTo(const ShownRow& row, std::ostream* os)
{
    *os << "{" << row.label.toStdString() << " = \"" << row.value.toStdString() << "\"}";
}

class ReportStoreTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        // Pushes and pops finish at once: the tests read the screen on top.
        UIAnimation::setAnimationsEnabled(false);
        UserDefaults::standard().setBool(false, DefaultsKeys::FunctionAdvance);
        NQDefaultRadioPort::createSnapshotTable();
    }
    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        UserDefaults::standard().removeObject(DefaultsKeys::FunctionAdvance);
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }

    // Inserts one row with exactly these columns; returns its _id.
    static int insertRow(const QString& table, const QVariantMap& columns)
    {
        QStringList names;
        QStringList marks;
        SqlValues values;
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names << it.key();
            marks << QStringLiteral("?");
            values << it.value();
        }
        return int(NQDatabase::sharedInstance().insertSql(
            QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(','), marks.join(',')), values));
    }

    // A run of a task type (a row of Task_Manager); returns its _id.
    static int addRun(int taskType, int itemId, const QString& name, const QString& start, int isSilence = 0,
                      const QString& end = QStringLiteral("2026-01-01 00:00:00"))
    {
        NQTaskManager run;
        run.setTaskType(taskType);
        run.setTaskTypeId(itemId);
        run.setTaskTypeName(name);
        run.setStartTime(start);
        run.setEndTime(end);
        run.setDesc(start);
        run.setIsSilence(isSilence);
        run.commit();
        return run._id();
    }

    // A stored signal snapshot: the given text columns (absent ones NULL)
    // and, when given, the serving-cell dictionary.
    static int addSnapshot(const QVariantMap& texts, const std::optional<QVariantMap>& cell = std::nullopt)
    {
        QVariantMap columns = texts;
        if (cell)
            columns.insert(QStringLiteral("DICDATA"),
                           QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*cell)).toJson()));
        columns.insert(QStringLiteral("timeStamp"), QStringLiteral("2026-01-01 00:00:00"));
        return insertRow(QStringLiteral("Signal_DicData"), columns);
    }
};

// A screen on screen, inside a navigation controller.
struct ShownScreen {
    Window window;
    std::shared_ptr<NavigationController> navigation;

    explicit ShownScreen(const std::shared_ptr<ViewController>& root)
        : navigation(std::make_shared<NavigationController>(root))
    {
        window.setRootViewController(navigation);
        window.makeKeyAndVisible();
    }
    ViewController* top() const { return navigation->topViewController(); }
    // Waits for a screen of that class on top, appeared.
    template <class T>
    T* waitForTop()
    {
        T* found = nullptr;
        plenvix::test::waitFor([&] {
            found = dynamic_cast<T*>(navigation->topViewController());
            return found && found->isAppeared() && !navigation->isInTransition();
        });
        return found;
    }
};

inline QString labelText(QLabel* label)
{
    return label ? label->text() : QStringLiteral("<none>");
}

inline ShownRow rowOf(TableView* table, int section, int row)
{
    TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
    if (!cell)
        return {QStringLiteral("<no cell>"), QString()};
    return {labelText(cell->textLabel()), labelText(cell->detailTextLabel())};
}

inline ShownRows rowsOf(TableView* table, int section)
{
    ShownRows rows;
    for (int r = 0; r < table->numberOfRowsInSection(section); ++r)
        rows << rowOf(table, section, r);
    return rows;
}

} // namespace reportscreens
