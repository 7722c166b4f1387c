// The registration screen, root of the navigation controller "RegisterNVCID"
// that the home screen presents while no phone number is stored. The tester
// enters the phone's own number and picks the home city (city picker); the
// register button sends both to the test server (NQRCityRequest); the number
// is stored only once the server has accepted it. Until a registration succeeds the application is not
// used: the screen has no way back, its cancel button ends the application,
// and so does a failed registration once its alert is answered. A
// successful one closes the screen and starts the radio monitor.
//
// A number is refused when it has fewer than 11 characters, and also when it
// holds a tab or a line break, which would break every record line it is
// written into.
//
// Ending the application and starting the radio monitor go through hooks
// that tests replace (a test that wants the real end runs the screen in a
// child process).
#pragma once

#include "config/NQRCityRequest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/reports/NQCityViewController.h"

#include <QPointer>
#include <QPushButton>
#include <functional>

class NQRegisterViewController : public ViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public TextFieldDelegate,
                                 public NQCityViewControllerDelegate,
                                 public NQRCityRequestDelegate,
                                 public AlertViewDelegate {
    Q_OBJECT
public:
    static inline const QString NavigationIdentifier = QStringLiteral("RegisterNVCID");
    static inline const QString Title = QStringLiteral("用户注册");
    static inline const QString CellIdentifier = QStringLiteral("CELL");
    static constexpr int SuccessTag = 100;
    static constexpr int FailureTag = 101;
    // A number needs more characters than this.
    static constexpr int MinimumNumberLength = 11;

    // What the screen does to the rest of the process.
    struct Hooks {
        // Ends the application with that exit status.
        std::function<void(int)> exitApplication;
        // Starts the shared radio and position monitor.
        std::function<void()> startRadioMonitor;
    };
    // Missing members keep their defaults; an empty Hooks restores all.
    static void setHooks(const Hooks& hooks);
    static Hooks defaultHooks();

    NQRegisterViewController();
    ~NQRegisterViewController() override;

    // Whether the number would be accepted by the register button.
    static bool isAcceptableNumber(const QString& number);

    // The buttons.
    void registerAction();
    void cancelRegisterAction();

    // Outlets.
    TableView* selfUITableView() const { return m_tableView; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* registerButton() const { return m_registerButton; }
    // The number field of row 0 (null until that row was built).
    TextField* currentText() const { return m_currentText; }
    NQRCityRequest* rcityRequest() const { return m_rcityRequest; }

    // The city picker stored a new home location.
    void NQCityChanges() override;
    // The registration request's outcome.
    void onRCityRequestSuccess() override;
    void onRCityRequestFailed() override;
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
    bool textFieldShouldReturn(TextField* textField) override;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    AlertView* showMessage(const QString& message, int tag = 0);
    void openCityPicker();
    // Removes the stored number (when there is one) and writes it through.
    void forgetNumber();
    // Cancels the request under way (if any): nothing it hears is told.
    void dropRequest();

    QPointer<TableView> m_tableView;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_registerButton;
    QPointer<TextField> m_currentText;
    QPointer<NQRCityRequest> m_rcityRequest;
    bool m_registered = false;   // a registration has succeeded
    QString m_pendingNumber;     // the number of the request under way
};
