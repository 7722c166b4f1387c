// Linked into the test executables that use the local store: at the start of
// every test the database is reopened in the fresh home, so each test starts
// with an empty file.
#include "TestSupport.h"

#include "core/NQDatabase.h"

namespace {
const bool registered = (plenvix::test::addFreshHomeHook([] { NQDatabase::sharedInstance().reopen(); }), true);
}
