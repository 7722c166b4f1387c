// A test owner of echo wrappers, as the ping session is one: keeps its
// wrappers in a list, sends the echo when a wrapper reports its start and
// drops the wrapper on the outcome (unless told to keep it). Header-only.
#pragma once

#include "probes/ping/NQPing.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace plenvix::test {

struct NQPingOwner : NQPingDelegate {
    std::vector<std::unique_ptr<NQPing>> pings;
    QByteArray payload = NQPing::randomPayloadForPacketSize(64);
    bool keep = false;
    int started = 0;
    int replies = 0;
    int failures = 0;
    int sendFailures = 0;
    int timeouts = 0;
    QByteArray startAddress;
    QByteArray replyPacket;
    double roundTripMs = -1;
    double msSinceStartAtReply = -1;

    void drop(NQPing* ping)
    {
        if (keep)
            return;
        ping->pingStop();
        std::erase_if(pings, [ping](const auto& p) { return p.get() == ping; });
    }
    void nqPingDidStartWithAddress(NQPing* ping, const QByteArray& address) override
    {
        ++started;
        startAddress = address;
        ping->echoComponent()->sendPing(payload);
    }
    void nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray& packet) override
    {
        ++replies;
        replyPacket = packet;
        roundTripMs = ping->roundTripMs();
        msSinceStartAtReply = ping->msSinceStart();
        drop(ping);
    }
    void nqPingDidFailWithError(NQPing* ping, const IcmpEchoError&) override
    {
        ++failures;
        drop(ping);
    }
    void nqPingDidFailToSendPacket(NQPing* ping, const QByteArray&, const IcmpEchoError&) override
    {
        ++sendFailures;
        drop(ping);
    }
    void NQPingTimeOut(NQPing* ping) override
    {
        ++timeouts;
        if (!keep)
            std::erase_if(pings, [ping](const auto& p) { return p.get() == ping; });
    }
};

} // namespace plenvix::test
