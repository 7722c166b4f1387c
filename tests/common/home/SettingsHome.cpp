// Linked into the test executables that use the platform layer: at the start
// of every test the settings file is read anew from the fresh home; at its
// end the alerts it left open are taken away unanswered.
#include "TestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"

namespace {
const bool registered = (plenvix::test::addFreshHomeHook([] { UserDefaults::standard().reload(); }),
                         plenvix::test::addTestEndHook([] {
                             for (AlertView* alert : AlertView::visibleAlerts())
                                 delete alert;
                         }),
                         true);
}
