// One running application per documents folder: two of them on the same
// data would run two uploaders on one database. The first start holds a
// lock on a file in the documents folder and listens on a local socket
// named after the folder; a later start finds the lock held, asks the first
// one to come forward over that socket, and ends.
//
// The lock is the kernel's (flock): it goes with the process that holds it,
// however that process ends, so there is never a stale lock to judge, and
// taking it writes nothing that must reach the disk before the window can
// show.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result {
        First,      // this process holds the lock and listens
        HandedOver, // another one holds it and came forward
        Running,    // another one holds it but did not answer in time
        Failed,     // the lock file cannot be made (the folder takes no file)
    };

    // For the documents folder dir; nothing happens before start().
    explicit SingleInstance(const QString& dir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // When the first start opens its local socket: at once, or when its
    // owner calls listen() (an application opens it once its window shows;
    // a later start keeps asking until then, within its time).
    enum class Listen { Now, Later };

    // Takes the lock, or hands over to the holder (waiting at most
    // answerTimeoutMs for its answer).
    Result start(int answerTimeoutMs = 3000, Listen when = Listen::Now);
    // Opens the local socket of the lock's holder; does nothing for a
    // start that does not hold the lock, or a second time.
    void listen();

    QString lockFileName() const { return m_lockPath; }
    // The local socket's name for the folder.
    static QString serverNameFor(const QString& dir);

signals:
    // A later start asked this one to come forward.
    void activationRequested();

private:
    QString m_dir;
    QString m_lockPath;
    int m_lockFd = -1; // open and locked while this process is the first
    QLocalServer* m_server = nullptr;
};
