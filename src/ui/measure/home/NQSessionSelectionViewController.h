// The target selection of one test type (page 0 of the test-type pages):
// ping 3, HTTP page 4, DNS 5, video 10 or traceroute 11. Two ways to
// choose what runs:
//   - default targets: a grid of check boxes, four to a row 80 points
//     apart, one per target row of the type's selected test item; every
//     check is stored at once in the row's customerSelected column and the
//     task runs exactly the checked rows (traceroute checks one at a time,
//     except through select-all);
//   - a custom target (ping, DNS and traceroute, behind the switch
//     "默认配置" / "自定义配置"): an address combo box with the type's
//     parameter fields; on start it is stored as a customer row and runs
//     alone.
// The screen owns an on-demand plan runner, reused for every start, which
// pushes the live screen of the type on the pages' navigation controller.
// The check boxes are reset to unchecked each time the screen loads.
// In a window shorter than the design the page scrolls.
#pragma once

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "plans/NQPlanClassDelegate.h"
#include "ui/measure/widgets/NQCheckBox.h"
#include "ui/measure/widgets/NQComboBoxScrollView.h"
#include "ui/measure/widgets/NQComboBoxView.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

class NQActivePlanClass;
class NQConfigTable;
class QLabel;
class QPushButton;
class SegmentedControl;

class NQSessionSelectionViewController : public ViewController,
                                         public NQCheckBoxDelegate,
                                         public NQPlanClassDelegate,
                                         public NQComboBoxViewDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("SessionSelectionVCID");
    static constexpr int StartButtonTag = 100;
    static inline const QString ArrowImageName = QStringLiteral("down_dark0.png");

    NQSessionSelectionViewController();
    ~NQSessionSelectionViewController() override;

    int taskType() const { return m_taskType; }
    void setTaskType(int type) { m_taskType = type; }

    // From the test-type pages (the sender is ignored).
    void onSelectAll(QObject* sender = nullptr);
    void onSelectNone(QObject* sender = nullptr);
    void onStartButtonClick(QObject* sender = nullptr);

    // The switch's action: 0 default targets, 1 the custom form.
    void segmentAction();
    // Ends editing (the invisible background button of the custom form).
    void buttonBgAction();

    void refreshItems();
    void refreshCustomer();
    // Stores the custom target; false when the start is to stop.
    bool saveCustomerConfig();
    QStringList getUrlArray() const;
    static QString iconNameFor(const QString& desName);
    static QPixmap getImageWith(const QString& desName);
    static QPixmap createImageWithColor(const QColor& color);
    // A new record of the type's target table (null for other types).
    std::unique_ptr<NQConfigTable> getConfigTable() const;
    void onEmpty(const QString& title);

    void didSelectedCheckBox(NQCheckBox* checkBox, bool checked) override;

    // The page the screen's controls are placed on, inside the view (a
    // vertical scroll area, which scrolls it in a window shorter than the
    // design).
    QWidget* contentView();

    // What the screen holds and shows (tests and screenshots read these).
    int topSpace() const { return m_topSpace; }
    const QList<std::shared_ptr<NQConfigTable>>& configsArray() const { return m_configsArray; }
    QList<NQCheckBox*> checkBoxes() const;
    SegmentedControl* segmentedControl() const { return m_segmentedControl; }
    QPushButton* startButton() const { return m_startButton; }
    NQActivePlanClass* activeClass() const { return m_activeClass; }
    NQComboBoxView* comBox() const { return m_comBox; }
    NQComboBoxScrollView* bgScrollView() const { return m_bgScrollView; }
    TextField* PackageSizeField() const { return m_packageSizeField; }
    TextField* PackageCountField() const { return m_packageCountField; }
    TextField* TimeoutField() const { return m_timeoutField; }
    // The side the last switch slid in from ("fromRight", "fromLeft").
    QString lastTransitionSubtype() const { return m_lastTransition; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    NQCheckBox* makeCheckBox(int index, const NQConfigTable& record);
    // Removes every subview except the switch and the start button.
    void clearContent();
    TextField* addFormRow(const QString& label, const QString& placeholder, const QString& hint, int y);
    void runPlan(bool customer);
    void showEmptyHintIfNeeded();

    QPointer<QWidget> m_content;
    int m_taskType = 0;
    int m_topSpace = 30;
    QList<std::shared_ptr<NQConfigTable>> m_configsArray;
    QList<QPointer<NQCheckBox>> m_boxes;
    SegmentedControl* m_segmentedControl = nullptr;
    QPushButton* m_startButton = nullptr;
    NQActivePlanClass* m_activeClass = nullptr;
    QPointer<NQComboBoxView> m_comBox;
    QPointer<NQComboBoxScrollView> m_bgScrollView;
    QPointer<TextField> m_packageSizeField;
    QPointer<TextField> m_packageCountField;
    QPointer<TextField> m_timeoutField;
    QString m_lastTransition;
};
