// The application's side of plenvix-icmp-helper: starts the helper for one
// address family with a socket pair as its standard input and a pipe from its
// standard output, waits (bounded) for it to say it is ready, writes echo
// requests and reads its answers without blocking, in the line protocol of
// IcmpHelperProtocol. The helper keeps its socket; only lines cross.
//
// Where the helper is: PLENVIX_ICMP_HELPER, else beside the application,
// else in ../libexec/plenvix of its folder.
#pragma once

#include "platform/net/icmp/IcmpHelperProtocol.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <vector>

class IcmpHelperProcess {
public:
    IcmpHelperProcess() = default;
    ~IcmpHelperProcess();
    IcmpHelperProcess(const IcmpHelperProcess&) = delete;
    IcmpHelperProcess& operator=(const IcmpHelperProcess&) = delete;

    // The helper's path, or empty when there is none.
    static QString helperPath();

    // Starts the helper for family 4 or 6 and waits at most waitMs for its
    // first answer. False when there is no helper, it could not start, it
    // did not answer in time or it could not open its socket (*openErrno
    // then holds its errno, else 0).
    bool start(int family, int waitMs, int* openErrno);
    bool isRunning() const { return m_pid > 0; }
    // The descriptor to watch for answers (non-blocking), -1 when stopped.
    int answerDescriptor() const { return m_answers; }
    // The identifier the helper's requests carry.
    quint16 identifier() const { return m_identifier; }

    // Writes one request; false when the helper has gone.
    bool send(const IcmpHelperProtocol::Request& request);
    // Appends the complete answers there are now; false when the helper has
    // gone or said something outside the protocol (it is stopped then).
    bool readAnswers(std::vector<IcmpHelperProtocol::Answer>* answers);
    // Closes its input and output and ends the helper.
    void stop();

private:
    pid_t m_pid = -1;
    int m_requests = -1; // write end of the helper's standard input
    int m_answers = -1;  // read end of its standard output
    quint16 m_identifier = 0;
    QByteArray m_pending; // an answer line not complete yet
};
