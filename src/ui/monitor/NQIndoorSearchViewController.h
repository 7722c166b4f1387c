// The survey history kept by the test server: a search bar (plan name,
// sent as PjName of the history query; an empty text asks for everything)
// and the plans of the reply, each row with the plan's name and time. A tap
// opens the plan's test points and snapshots. The query runs off the main
// thread behind the progress overlay; a failed query (no reply, a reply
// that cannot be read, a status other than 200) empties the list. When the
// screen goes (the application ends) the query is dropped at once: its
// thread is woken and joined, and nothing of it runs afterwards.
#pragma once

#include "platform/ui/TableViewController.h"
#include "probes/common/OffThreadCall.h"

#include <QVariantMap>
#include <optional>

class QLineEdit;
class QPushButton;

class NQIndoorSearchViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString DetailSegue = QStringLiteral("SearchDetailSegueID");
    static constexpr int QueryTimeoutMs = 15000;

    NQIndoorSearchViewController();
    ~NQIndoorSearchViewController() override;

    QLineEdit* mySearchBar() const { return m_searchBar; }
    const std::optional<QVariantMap>& resultsData() const { return m_resultsData; }
    bool isSearching() const { return m_searching; }
    // Shows a reply as if a search had brought it.
    void setResultsData(const std::optional<QVariantMap>& reply);

    // The search key of the search bar.
    void searchBarSearchButtonClicked();
    void searchAction();

    void prepareForSegue(StoryboardSegue& segue, const QVariant& sender) override;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

signals:
    void searchFinished();

protected:
    void viewDidLoad() override;

private:
    QVariantList plans() const;

    QLineEdit* m_searchBar = nullptr;
    QPushButton* m_searchButton = nullptr;
    std::optional<QVariantMap> m_resultsData;
    bool m_searching = false;
    // The query under way: its wait ends at once when the screen goes.
    OffThreadCall m_search{"indoor-search"};
};
