// Linked into the test executables that use the platform layer: at the start
// of every test the settings file is read anew from the fresh home and name
// lookups may start (whatever an earlier test ended); at its
// end the alerts it left open are taken away unanswered.
#include "TestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/names/HostLookup.h"
#include "platform/ui/AlertView.h"

namespace {
const bool registered = (plenvix::test::addFreshHomeHook([] {
                             UserDefaults::standard().reload();
                             // An application ended by an earlier test does
                             // not keep this one from looking names up.
                             HostLookup::applicationStarting();
                         }),
                         plenvix::test::addTestEndHook([] {
                             for (AlertView* alert : AlertView::visibleAlerts())
                                 delete alert;
                         }),
                         true);
}
