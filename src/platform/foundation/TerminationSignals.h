// The requests to end that reach a process as signals (SIGTERM from a
// logout, `systemctl stop` or `kill`; SIGINT from Ctrl-C; SIGHUP from a
// closed terminal or session) turned into a Qt signal on the main thread,
// so that the application can end the way it does when its window is
// closed instead of dying where it stands.
//
// The handler only writes the signal's number to a pipe (write(2) is safe
// in a signal handler; nothing else is done there); the read end is watched
// by a QSocketNotifier on the thread that made the object. One object at a
// time per process: it takes the three signals in its constructor and gives
// back the actions it found in its destructor.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their earlier actions).
    bool isActive() const { return m_active; }

signals:
    // A SIGTERM, SIGINT or SIGHUP arrived (its number). Every arrival is
    // reported; the receiver decides what a repeated one means.
    void terminationRequested(int signalNumber);

private:
    void readPending();

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction m_previous[3] = {};
    bool m_installed[3] = {};
    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};
