// A peer namespace linked to ours (its address is link->addressB) whose own
// kernel answers no echo request: the target of the ping tests, silent
// until a test starts a responder inside it. Header-only: only test
// executables that use gtest include it.
#pragma once

#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>

namespace plenvix::test {

// Makes the peer; a step that fails fails the test fatally (call it through
// ASSERT_NO_FATAL_FAILURE). The caller checks first that namespaces can be
// made here.
inline void openSilentPeer(std::unique_ptr<NetNamespace>& peer, std::optional<NetNamespace::Link>& link,
                           const QString& tag)
{
    QString why;
    peer = std::make_unique<NetNamespace>(tag);
    ASSERT_TRUE(peer->create(&why)) << why.toStdString();
    link = peer->linkFromHost(&why);
    ASSERT_TRUE(link) << why.toStdString();
    ASSERT_TRUE(peer->setEchoIgnoreAll(true, &why)) << why.toStdString();
}

} // namespace plenvix::test
