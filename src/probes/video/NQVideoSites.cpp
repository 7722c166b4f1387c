/*
 * Keeps one process-wide table of site match texts and query bases behind a single mutex. Getters
 * copy a value out under the lock and setters replace it in place, so the next lookup sees a
 * change while a list already handed out keeps its old contents. Nothing is stored outside the
 * process.
 */
#include "probes/video/NQVideoSites.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct SiteSettings {
    QList<NQVideoSites::Site> sites;
    QString sohuInfoBase;
    QString qqQueryBase;
};

SiteSettings defaults()
{
    SiteSettings s;
    s.sites = {
        {QStringLiteral("youku"), QStringLiteral("youku.com")},
        {QStringLiteral("sohu"), QStringLiteral("tv.sohu.com")},
        {QStringLiteral("qq"), QStringLiteral("v.qq.com")},
        {QStringLiteral("iqiyi"), QStringLiteral("iqiyi.com")},
    };
    s.sohuInfoBase = QStringLiteral("http://api.tv.sohu.com");
    s.qqQueryBase = QStringLiteral("http://vv.video.qq.com");
    return s;
}

// Not recursive: a function that holds this lock must not call another one here that takes it, or
// it would deadlock.
QMutex& settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Callers hold settingsMutex() for as long as they use the reference. The language makes only the
// first construction thread-safe, not later reads and writes.
SiteSettings& settings()
{
    static SiteSettings s = defaults();
    return s;
}

} // namespace

QList<NQVideoSites::Site> NQVideoSites::sites()
{
    QMutexLocker lock(&settingsMutex());
    return settings().sites;
}

QString NQVideoSites::matchText(const QString& siteName)
{
    QMutexLocker lock(&settingsMutex());
    for (const Site& site : settings().sites) {
        if (site.name == siteName)
            return site.matchText;
    }
    return {};
}

// An unknown site name changes nothing and adds no entry. The resolver compares against a
// lower-cased address, so a text stored with capitals could not match.
void NQVideoSites::setMatchText(const QString& siteName, const QString& matchText)
{
    QMutexLocker lock(&settingsMutex());
    for (Site& site : settings().sites) {
        if (site.name == siteName)
            site.matchText = matchText.toLower();
    }
}

QString NQVideoSites::sohuInfoBase()
{
    QMutexLocker lock(&settingsMutex());
    return settings().sohuInfoBase;
}

void NQVideoSites::setSohuInfoBase(const QString& base)
{
    QMutexLocker lock(&settingsMutex());
    settings().sohuInfoBase = base;
}

QString NQVideoSites::sohuApiKey()
{
    return QStringLiteral("7d3c6a91e04b2f58a1c9e6d0b3f4a825");
}

QString NQVideoSites::qqQueryBase()
{
    QMutexLocker lock(&settingsMutex());
    return settings().qqQueryBase;
}

void NQVideoSites::setQqQueryBase(const QString& base)
{
    QMutexLocker lock(&settingsMutex());
    settings().qqQueryBase = base;
}

void NQVideoSites::reset()
{
    QMutexLocker lock(&settingsMutex());
    settings() = defaults();
}
