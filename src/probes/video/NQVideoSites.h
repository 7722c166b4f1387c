// The video sites that the video page resolver knows: for each, the text
// whose occurrence in a target address names the site (matched in lower
// case), plus the addresses of the sites' own query interfaces. The
// defaults are the sites' real domains; a test (or a deployment behind a
// proxy) may replace any of them, for example with a loopback address.
#pragma once

#include <QList>
#include <QString>

class NQVideoSites {
public:
    struct Site {
        QString name;      // "youku", "sohu", "qq", "iqiyi"
        QString matchText; // lower case
    };

    // The site table in its fixed order of trial.
    static QList<Site> sites();
    static QString matchText(const QString& siteName);
    static void setMatchText(const QString& siteName, const QString& matchText);

    // Scheme and host (and port) of the JSON video-information interface.
    static QString sohuInfoBase();
    static void setSohuInfoBase(const QString& base);
    static QString sohuApiKey();

    // Scheme and host (and port) of the video-address query.
    static QString qqQueryBase();
    static void setQqQueryBase(const QString& base);

    // Back to the defaults.
    static void reset();
};
