/*
 * Finds the resolv.conf that applies to the calling thread and extracts its numeric name servers.
 * nameServers() asks configFile() for the path, which depends on the thread's network namespace,
 * and passes the bytes to parseNameServers(), which filters them through isNumericAddress().
 * Nothing is cached, so a thread that changes namespace gets the matching file on its next call.
 */
#include "ResolverConfig.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/stat.h>

namespace {

const char* const kNamespaceDir = "/run/netns";
const char* const kNamespaceConfigDir = "/etc/netns";

} // namespace

QStringList ResolverConfig::nameServers()
{
    QFile file(configFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Bytes past the bound are ignored, so a server listed beyond it isn't seen.
    return parseNameServers(file.read(MaxFileBytes));
}

QString ResolverConfig::firstNameServer()
{
    return nameServers().value(0);
}

QString ResolverConfig::configFile()
{
    const QString name = currentNamespaceName();
    if (!name.isEmpty()) {
        const QString own = QStringLiteral("%1/%2/resolv.conf").arg(QLatin1String(kNamespaceConfigDir), name);
        if (QFile::exists(own))
            return own;
    }
    return QString::fromLatin1(SystemFile);
}

QString ResolverConfig::currentNamespaceName()
{
    struct stat self {};
    // thread-self rather than self, because threads of one process can be in different namespaces.
    if (::stat("/proc/thread-self/ns/net", &self) != 0)
        return {};
    const QStringList entries = QDir(QLatin1String(kNamespaceDir)).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        struct stat other {};
        const QByteArray path = (QLatin1String(kNamespaceDir) + QLatin1Char('/') + entry).toLocal8Bit();
        // Device and inode together identify a namespace, so equal pairs mean that this entry
        // names the thread's own.
        if (::stat(path.constData(), &other) == 0 && other.st_dev == self.st_dev && other.st_ino == self.st_ino)
            return entry;
    }
    return {};
}

QStringList ResolverConfig::parseNameServers(const QByteArray& text)
{
    QStringList servers;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray line = raw;
        const qsizetype comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        const qsizetype semicolon = line.indexOf(';');
        if (semicolon >= 0)
            line.truncate(semicolon);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[0] != "nameserver")
            continue;
        const QString address = QString::fromLatin1(fields[1]);
        if (isNumericAddress(address))
            servers.append(address);
    }
    return servers;
}

bool ResolverConfig::isNumericAddress(const QString& text)
{
    if (text.isEmpty() || text.size() > INET6_ADDRSTRLEN + IF_NAMESIZE)
        return false;
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, bytes.constData(), buffer) == 1)
        return true;
    const qsizetype zone = bytes.indexOf('%');
    // Rejects an empty address or an empty zone. Without a '%' the index is -1, which can't equal
    // size() - 1 because empty text was turned away above.
    if (zone == 0 || zone == bytes.size() - 1)
        return false;
    const QByteArray address = zone > 0 ? bytes.left(zone) : bytes;
    // For "fe80::1%eth0" just "fe80::1" is checked; the zone's interface need not exist.
    return inet_pton(AF_INET6, address.constData(), buffer) == 1;
}

bool ResolverConfig::isIPv6(const QString& address)
{
    // Tells the two families apart by the colon alone, so it expects text that already passed
    // isNumericAddress().
    return address.contains(QLatin1Char(':'));
}
