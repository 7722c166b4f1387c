// Reads a test script (XML rooted at `VedAzor`) and stores it: the targets
// of every test type into the target tables and the operator's thresholds
// into the threshold tables, through NQSilenceConfig.
//
// The whole document is checked before anything is written, so bytes that
// are not a well-formed XML document (or are too large), and a document
// whose root is not `VedAzor` (a login page, a server's BusiMsg answer, any
// other XML that is no test script), leave the stored configuration as it
// was. A script is then read in two passes: the first collects the
// attributes of every item and, at the end tag of `VedAzor`, removes server
// rows whose item the script no longer names; the second stores the rows of
// the groups `Active`, `Silence` and `Assistant`.
//
// Stores never interleave: a second store waits for the one running.
#pragma once

#include <QByteArray>

class NQTestScriptReader {
public:
    enum class Result {
        Stored,    // both passes ran, with pruning
        NotXml,    // empty, not well-formed, or too large: nothing stored
        NotScript, // a well-formed document whose root is not `VedAzor`: nothing stored
    };

    // Bounds on what one script may hold; scripts are a few kilobytes.
    static constexpr qsizetype kMaxScriptBytes = 8 * 1024 * 1024;
    static constexpr int kMaxElements = 200000;

    static Result store(const QByteArray& script);
};
