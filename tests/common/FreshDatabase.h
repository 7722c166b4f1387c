// Test fixture: every test gets its own SQLite file in the temporary home,
// and a statement observer that records the texts which reach SQLite.
#pragma once

#include "TestSupport.h"
#include "core/NQDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMutex>
#include <QStringList>

class FreshDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have "/" in their names.
        const QString file = QStringLiteral("db-%1-%2.sqlite")
                                 .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))
                                 .replace(QLatin1Char('/'), QLatin1Char('_'));
        m_path = plenvix::test::homeDir() + QLatin1Char('/') + file;
        QFile::remove(m_path);
        NQDatabase::sharedInstance().reopen(m_path);
    }
    void TearDown() override { NQDatabase::sharedInstance().setStatementObserver(nullptr); }

    NQDatabase& db() { return NQDatabase::sharedInstance(); }

    // Starts recording the statement texts.
    void observe()
    {
        QMutexLocker lock(&m_seenMutex);
        m_seen.clear();
        db().setStatementObserver([this](const QString& sql) {
            QMutexLocker lock(&m_seenMutex);
            m_seen << sql;
        });
    }
    QStringList seen()
    {
        QMutexLocker lock(&m_seenMutex);
        return m_seen;
    }
    void clearSeen()
    {
        QMutexLocker lock(&m_seenMutex);
        m_seen.clear();
    }

    QString m_path;

private:
    QMutex m_seenMutex;
    QStringList m_seen;
};
