// A stand-in radio port for the threshold tests: the live generation
// (signal key 50) is whatever the test sets; nothing else is live.
#pragma once

#include "reports/NQRadioPort.h"
#include "reports/NQSignalKeyRules.h"

#include <memory>

namespace plantest {

class GenerationPort : public NQDefaultRadioPort {
public:
    QVariant liveValue(int key) override
    {
        if (key == NQSignalKeyRules::Generation)
            return generation.isNull() ? QVariant() : QVariant(generation);
        return NQDefaultRadioPort::liveValue(key);
    }
    void parse() override { ++parses; }

    QString generation;
    int parses = 0;
};

// Installs the port for the life of the object.
class InstalledGeneration {
public:
    InstalledGeneration()
        : port(std::make_shared<GenerationPort>())
    {
        NQRadioPort::install(port);
    }
    ~InstalledGeneration() { NQRadioPort::install(nullptr); }
    std::shared_ptr<GenerationPort> port;
};

} // namespace plantest
