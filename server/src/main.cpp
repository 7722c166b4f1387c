// plenvix-testserver: the stand-in for the operator's test server. Listens on
// 127.0.0.1:9901 (BusiMsg at /hmu, files under /files/) and :9902 (the
// complaint page) unless told otherwise; stops cleanly on SIGTERM or SIGINT.
#include "DataFolder.h"
#include "DefaultContent.h"
#include "ServerOptions.h"
#include "StandInServer.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <pthread.h>

int main(int argc, char** argv)
{
    using namespace plenvix::server;
    ServerOptions options;
    std::string message;
    switch (parseCommandLine(argc, argv, options, message)) {
    case ParseResult::ExitSuccess:
        std::cout << message;
        return 0;
    case ParseResult::ExitFailure:
        std::cerr << message;
        return 2;
    case ParseResult::Run:
        break;
    }

    if (options.printDefaultScript) {
        // The generator of the application's default script resource.
        const std::string host = publicHostOf(options);
        const std::string hostPart = host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
        std::cout << DefaultContent::testScript(host, "http://" + hostPart + ":" + std::to_string(options.port));
        return 0;
    }

    // Block the stop signals before any thread starts, then wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Nobody reads the request record of a running executable.
    options.keepRequestLog = false;
    // Every connection is a descriptor: the usual soft limit of 1,024 would
    // hold the stand-in far below its connection cap.
    const std::uint64_t openFiles = raiseOpenFileLimit();
    StandInServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "plenvix-testserver: " << error << std::endl;
        return 1;
    }
    std::cout << "plenvix-testserver " << PLENVIX_SERVER_VERSION << ", up to " << server.connectionCap()
              << " connections (open files: " << openFiles << ")\n"
              << "  BusiMsg:        " << server.busiMsgUrl() << "\n"
              << "  files:          " << server.baseUrl() << "/files/\n";
    if (server.complaintPort() >= 0)
        std::cout << "  complaint page: " << server.complaintUrl() << "\n";
    std::cout << "  data folder:    " << server.data().root() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "plenvix-testserver: stopping" << std::endl;
    server.stop();
    return 0;
}
