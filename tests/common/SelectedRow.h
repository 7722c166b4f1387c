// Stores a configuration row as selected: by the customer and for the
// one-click test, for tests that run a test on a screen.
#pragma once

#include "config/NQConfigTable.h"

namespace plenvix::test {

inline void commitSelected(NQConfigTable& row)
{
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.setOneClickSelected(1);
    row.commit();
}

} // namespace plenvix::test
