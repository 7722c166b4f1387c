// The test-script reader and store over any bytes: never a crash, and bytes
// that are no XML document, or a document whose root is not the script's,
// store nothing. Runs against an in-memory database.
#include "config/NQTestScriptReader.h"
#include "core/NQDatabase.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A home of its own, so that nothing touches the tester's files.
    static QTemporaryDir home;
    qputenv("PLENVIX_HOME", home.path().toUtf8());
    NQDatabase::sharedInstance().reopen(QStringLiteral(":memory:"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray script(reinterpret_cast<const char*>(data), qsizetype(size));
    const NQTestScriptReader::Result result = NQTestScriptReader::store(script);
    (void)result;
    return 0;
}
