#include "platform/net/icmp/IcmpHelperProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace IcmpHelperProtocol;

QString IcmpHelperProcess::helperPath()
{
    const QString given = qEnvironmentVariable("PLENVIX_ICMP_HELPER");
    if (!given.isEmpty())
        return QFileInfo(given).isExecutable() ? given : QString();
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (dir.isEmpty())
        return {};
    for (const QString& candidate : {dir + QStringLiteral("/plenvix-icmp-helper"),
                                     dir + QStringLiteral("/../libexec/plenvix/plenvix-icmp-helper")}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

IcmpHelperProcess::~IcmpHelperProcess()
{
    stop();
}

bool IcmpHelperProcess::start(int family, int waitMs, int* openErrno)
{
    *openErrno = 0;
    stop();
    const QByteArray path = QFile::encodeName(helperPath());
    if (path.isEmpty())
        return false;
    // Requests go over a socket pair (a write to a helper that has gone
    // then fails instead of raising SIGPIPE), answers over a pipe.
    int toHelper[2];
    int fromHelper[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toHelper) != 0)
        return false;
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the helper's standard input and output.
    posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
    char familyArgument[] = {family == 6 ? '6' : '4', '\0'};
    char* const args[] = {const_cast<char*>(path.constData()), familyArgument, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    if (spawned != 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        return false;
    }
    m_pid = pid;
    m_requests = toHelper[1];
    m_answers = fromHelper[0];
    ::fcntl(m_answers, F_SETFL, ::fcntl(m_answers, F_GETFL) | O_NONBLOCK);

    // The first answer says whether the socket is open.
    QElapsedTimer clock;
    clock.start();
    std::vector<Answer> answers;
    bool alive = true;
    while (alive && answers.empty()) {
        const qint64 left = waitMs - clock.elapsed();
        pollfd wait{m_answers, POLLIN, 0};
        // A helper that cannot open its socket says why and exits at once:
        // its answer is read with the end of its output, and still counts.
        alive = left > 0 && ::poll(&wait, 1, int(left)) > 0 && readAnswers(&answers);
    }
    if (answers.empty()) {
        stop();
        return false;
    }
    const Answer& first = answers.front();
    if (alive && first.kind == Answer::Kind::Ready) {
        m_identifier = first.identifier;
        return true;
    }
    if (first.kind == Answer::Kind::Failed)
        *openErrno = first.code;
    stop();
    return false;
}

bool IcmpHelperProcess::send(const Request& request)
{
    if (m_requests < 0)
        return false;
    const std::string line = formatRequest(request);
    // A line is far below the socket's buffer; a helper that stopped reading
    // makes the write fail rather than block.
    ssize_t n;
    do {
        n = ::send(m_requests, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(line.size());
}

bool IcmpHelperProcess::readAnswers(std::vector<Answer>* answers)
{
    if (m_answers < 0)
        return false;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(m_answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            stop();
            return false;
        }
        m_pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype newline; (newline = m_pending.indexOf('\n', start)) >= 0; start = newline + 1) {
            const auto answer = parseAnswer(std::string_view(m_pending.constData() + start, size_t(newline - start)));
            if (!answer) {
                stop();
                return false;
            }
            answers->push_back(*answer);
        }
        m_pending.remove(0, start);
        if (size_t(m_pending.size()) >= MaxLineLength) {
            stop();
            return false;
        }
    }
    return true;
}

void IcmpHelperProcess::stop()
{
    if (m_requests >= 0)
        ::close(m_requests);
    if (m_answers >= 0)
        ::close(m_answers);
    m_requests = m_answers = -1;
    m_pending.clear();
    if (m_pid > 0) {
        // Our own child: ended by its id and reaped at once.
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}
