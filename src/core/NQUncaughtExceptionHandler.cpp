#include "core/NQUncaughtExceptionHandler.h"

#include "core/DeviceInfo.h"
#include "platform/foundation/AppPaths.h"
#include "platform/services/FeedbackService.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QMutex>

#include <cxxabi.h>
#include <execinfo.h>
#include <atomic>
#include <cstdlib>
#include <typeinfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCrashReport, "plenvix.crash")

namespace {

std::terminate_handler g_previous = nullptr;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_writing{false};

// "binary(_ZN3FooC1Ev+0x12) [0x...]" becomes "binary(Foo::Foo()+0x12) [0x...]".
QString demangledLine(const char* symbol)
{
    QString line = QString::fromLocal8Bit(symbol);
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus < 0 || plus == open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status == 0 && plain) {
        line = line.left(open + 1) + QString::fromLocal8Bit(plain) + line.mid(plus);
    }
    std::free(plain);
    return line;
}

QStringList currentCallStack()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frames 0 and 1 are this function and the handler itself.
    for (int i = 2; i < count; ++i)
        lines.append(symbols ? demangledLine(symbols[i]) : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    std::free(symbols);
    return lines;
}

QString typeName(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    char* plain = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromLocal8Bit(status == 0 && plain ? plain : type->name());
    std::free(plain);
    return name;
}

void crashWriter()
{
    if (!g_writing.exchange(true)) {
        QString description;
        QString reason;
        if (std::exception_ptr current = std::current_exception()) {
            const QString type = typeName(abi::__cxa_current_exception_type());
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
                description = type + QStringLiteral(": ") + reason;
            } catch (...) {
                reason = QStringLiteral("uncaught exception of type ") + type;
                description = type;
            }
        } else {
            description = QStringLiteral("std::terminate");
            reason = QStringLiteral("terminate called without an active exception");
        }
        const QString text = NQUncaughtExceptionHandler::crashText(
            DeviceInfo::getBuildVer(), DeviceInfo::getOSVersion(), description, reason, currentCallStack());
        NQUncaughtExceptionHandler::writeCrashText(text);
    }
    if (g_previous && g_previous != crashWriter)
        g_previous();
    std::abort();
}

} // namespace

NQUncaughtExceptionHandler& NQUncaughtExceptionHandler::sharedInstance()
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    static NQUncaughtExceptionHandler* instance = new NQUncaughtExceptionHandler;
    return *instance;
}

void NQUncaughtExceptionHandler::setDefaultHandler()
{
    // The documents folder is made now, so the writer only writes.
    applicationDocumentsDirectory();
    std::terminate_handler previous = std::set_terminate(crashWriter);
    if (previous != crashWriter)
        g_previous = previous;
    g_installed = true;
}

std::terminate_handler NQUncaughtExceptionHandler::getHandler()
{
    return std::get_terminate();
}

bool NQUncaughtExceptionHandler::isInstalled()
{
    return g_installed && std::get_terminate() == crashWriter;
}

QString NQUncaughtExceptionHandler::applicationDocumentsDirectory()
{
    return AppPaths::documentsDir();
}

QString NQUncaughtExceptionHandler::crashFilePath()
{
    return AppPaths::documentPath(QString::fromLatin1(CrashFileName));
}

QString NQUncaughtExceptionHandler::crashText(const QString& softwareVersion, const QString& systemVersion,
                                              const QString& description, const QString& reason,
                                              const QStringList& callStack)
{
    return QStringLiteral("SWVersion:%1  OSVersion:%2=============异常崩溃报告=============\nname:\n%3\nreason:\n%4\n"
                          "callStackSymbols:\n%5")
        .arg(softwareVersion, systemVersion, description, reason, callStack.join(QLatin1Char('\n')));
}

bool NQUncaughtExceptionHandler::writeCrashText(const QString& text)
{
    QSaveFile file(crashFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

void NQUncaughtExceptionHandler::PostActionWith(const QString& text, std::function<void(bool)> done)
{
    const QVariantMap content{{QStringLiteral("content"), text},
                              {QStringLiteral("gender"), QString()},
                              {QStringLiteral("age_group"), QString()},
                              {QStringLiteral("type"), QStringLiteral("user_reply")}};
    FeedbackService::sharedInstance().post(content, [done = std::move(done)](bool delivered, const QString& error) {
        NQUncaughtExceptionHandler::sharedInstance().postFinishedWithError(delivered ? QString() : error);
        if (done)
            done(delivered);
    });
}

void NQUncaughtExceptionHandler::postFinishedWithError(const QString& error)
{
    if (!error.isEmpty())
        qCWarning(lcCrashReport).noquote() << "crash report not delivered:" << error;
}

bool NQUncaughtExceptionHandler::sendPendingCrashReport()
{
    const QString path = crashFilePath();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError() || text.isEmpty())
        return false; // not readable as text: left for a later launch
    qCInfo(lcCrashReport).noquote() << QStringLiteral("crashDetail:%1").arg(text);
    PostActionWith(text, [path, bytes](bool delivered) {
        if (!delivered)
            return;
        QFile now(path);
        // A crash after this launch may have replaced the file; keep that one.
        if (now.open(QIODevice::ReadOnly) && now.readAll() == bytes) {
            now.close();
            now.remove();
        }
    });
    return true;
}
