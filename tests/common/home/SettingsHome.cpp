// Linked into the test executables that use the platform layer: at the start
// of every test the settings file is read anew from the fresh home.
#include "TestSupport.h"

#include "platform/foundation/UserDefaults.h"

namespace {
const bool registered = (plenvix::test::addFreshHomeHook([] { UserDefaults::standard().reload(); }), true);
}
