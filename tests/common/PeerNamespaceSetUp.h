// Setting up a test's own network namespace in one step: its resolv.conf,
// the DNS stand-in and the page server inside when the test wants them, and
// the calling thread moved in. Where namespaces cannot be made here the test
// is skipped with the reason; a step that fails fails the test (fatally, so a
// fixture's SetUp stops and the test body does not run).
//
// In a fixture's SetUp:
//     openPeerNamespace(ns, QStringLiteral("tag"), {.nameServers = {...}, .dns = QStringList{}});
//     if (!ns)
//         return;
// Header-only: only test executables that use gtest include it.
#pragma once

#include "NamespacePeers.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>

namespace plenvix::test {

struct PeerNamespacePlan {
    // The servers named in the namespace's resolv.conf (none: no line).
    QStringList nameServers;
    // The DNS stand-in's options; no value: no stand-in is started here.
    std::optional<QStringList> dns = std::nullopt;
    // The page server on a free port of 127.0.0.1 inside.
    bool pages = false;
    // Move the calling thread in once everything runs.
    bool enter = true;
};

// Leaves `ns` empty when the test was skipped or a step failed.
inline void openPeerNamespace(std::unique_ptr<PeerNamespace>& ns, const QString& tag, const PeerNamespacePlan& plan)
{
    ns.reset();
    const QString unavailable = peerNamespaceUnavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    auto made = std::make_unique<PeerNamespace>(tag);
    QString why;
    ASSERT_TRUE(made->create(plan.nameServers, &why)) << why.toStdString();
    if (plan.dns) {
        ASSERT_TRUE(made->startDns(*plan.dns, &why)) << why.toStdString();
    }
    if (plan.pages) {
        ASSERT_TRUE(made->startPages(&why)) << why.toStdString();
    }
    if (plan.enter) {
        ASSERT_TRUE(made->enter(&why)) << why.toStdString();
    }
    ns = std::move(made);
}

} // namespace plenvix::test
