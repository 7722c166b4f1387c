// Modules of ours loaded on first use: the parts of the application over
// large libraries that most runs never need (the web engine, the video
// decoder) are built as Qt plugins beside the application, so that the
// dynamic loader maps those libraries only when a screen asks for them.
//
// A module file lib<name>.so is looked for, in this order, in the folder
// named by PLENVIX_MODULE_DIR, beside the executable, in <executable's
// folder>/../<lib>/plenvix (an installed tree moved as a whole) and in the
// installation's own <prefix>/<lib>/plenvix. The first file found is
// loaded; Qt refuses a file that was built against another Qt, and the
// module's root object must carry the interface that was asked for.
//
// A module is loaded once per process and stays loaded; so does a failure
// (its text is kept and given to every later caller). A failure is also
// written to the log and, in a widgets application, shown in an alert
// (one at a time per module), so the screen that needed it says why; a
// user that no screen waits for (a background sensor) asks for the log
// alone.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class LazyModule {
public:
    enum class OnFailure { Alert, LogOnly };

    // The root object of the module lib<name>.so, cast to Interface; null
    // with *error set (when given) when it cannot be had.
    template <class Interface>
    static Interface* instance(const QString& name, const QString& purpose, QString* error = nullptr,
                               OnFailure onFailure = OnFailure::Alert)
    {
        QString why;
        QObject* root = load(name, purpose, qobject_interface_iid<Interface*>(), &why, onFailure);
        if (!root && error)
            *error = why;
        return root ? qobject_cast<Interface*>(root) : nullptr;
    }

    // True once lib<name>.so was loaded in this process.
    static bool isLoaded(const QString& name);
    // Tests: a withheld module is not found, whether or not it was loaded
    // before (its users take the failure path with the not-found text, which
    // is not kept); releasing it makes it available again as it was.
    static void setWithheld(const QString& name, bool withheld);
    // The folders looked in, in order.
    static QStringList searchFolders();
    // lib<name>.so
    static QString fileName(const QString& name);

private:
    // purpose: what the module is for, in the alert's words.
    static QObject* load(const QString& name, const QString& purpose, const char* interfaceId, QString* error,
                         OnFailure onFailure);
};
