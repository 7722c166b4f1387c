// Preparing the web engine (Qt WebEngine) before the first page is made:
// the engine's sandbox cannot run as root, so when the process runs as root
// it is switched off for this process. Code that creates a page or view
// calls prepare() first. available() says whether the engine can run here
// at all (its helper process is installed and a GUI application exists).
#pragma once

#include <QString>

class WebEngineSetup {
public:
    // Sets the process environment the engine reads when it starts. Safe to
    // call more than once; only the first call before the engine starts counts.
    static void prepare();
    // True when a page can be created in this process.
    static bool available();
    // Why available() is false; empty when it is true.
    static QString unavailableReason();
};
