/*
 * Feeds replies and failures into a running ping statistic and checks the maps and text lines made
 * from it. An echo is first recorded with addReply or addFailure and its info or line asked for
 * afterwards, because the counts, mean and loss shown are those of that moment. The number given
 * at construction is the planned count of echoes, shown as the second half of texts such as "1/4".
 */
#include "probes/ping/NQPingStatistics.h"

#include <gtest/gtest.h>

TEST(PingStatistics, InfoAfterEveryEchoFollowsTheRunningCounts)
{
    // Replies of 20 and 30 ms, a time-out, a reply of 40 ms.
    NQPingStatistics s(4);
    QList<QVariantMap> infos;
    s.addReply(20.0);
    infos << s.replyInfo("peer", 20.0);
    s.addReply(30.4);
    infos << s.replyInfo("peer", 30.4);
    s.addFailure();
    infos << s.failureInfo("peer", true);
    s.addReply(39.6);
    infos << s.replyInfo("peer", 39.6);

    // The mean covers replies only: (20.0 + 30.4) / 2 is 25.2, the failure leaves it alone, and
    // (20.0 + 30.4 + 39.6) / 3 is 30.0. Loss is over the echoes so far, not the planned four: 1 of
    // 3 is 33, then 1 of 4 is 25.
    const QStringList avg{"20.0", "25.2", "25.2", "30.0"};
    const QStringList lost{"0", "0", "33", "25"};
    const QStringList interval{"20", "30", "0", "40"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].value("avgDelay").toString(), avg[i]);
        EXPECT_EQ(infos[i].value("packageLost").toString(), lost[i]);
        EXPECT_EQ(infos[i].value("pingInterval").toString(), interval[i]);
        EXPECT_EQ(infos[i].value("loopTimes").toString(), QString("%1/4").arg(i + 1));
        EXPECT_EQ(infos[i].value("hostAddress").toString(), "peer");
        EXPECT_EQ(infos[i].contains("timeout"), i == 2);
    }
    EXPECT_EQ(infos[2].value("timeout").toString(), "1");
    EXPECT_EQ(infos[3].value("successCnt").toInt(), 3);
    EXPECT_EQ(infos[3].value("failureCnt").toInt(), 1);
    EXPECT_EQ(infos[3].size(), 7);
    EXPECT_EQ(s.successCount(), 3);
    EXPECT_DOUBLE_EQ(s.avgDelay(), 30.0);
}

TEST(PingStatistics, LossIsCutToAWholeNumberAndNoReplyMeansNoDelay)
{
    NQPingStatistics s(3);
    // Before any echo the loss is 0; there is no count to divide by.
    EXPECT_EQ(s.lossPercent(), 0);
    s.addFailure();
    s.addReply(10);
    s.addFailure();
    // Two lost of three is 66.67, which rounding would show as 67.
    EXPECT_EQ(s.failureInfo("", false).value("packageLost").toString(), "66");

    NQPingStatistics none(2);
    none.addFailure();
    none.addFailure();
    const QVariantMap i = none.failureInfo(QString(), false);
    EXPECT_EQ(i.value("avgDelay").toString(), "0.0");
    EXPECT_EQ(i.value("packageLost").toString(), "100");
    EXPECT_EQ(i.value("hostAddress").toString(), "");
    // The null host goes in as empty text, so readers of the map never meet a null string.
    EXPECT_FALSE(i.value("hostAddress").toString().isNull());
    EXPECT_FALSE(i.contains("timeout"));
}

TEST(PingStatistics, ResultLines)
{
    NQPingStatistics s(3);
    s.addReply(12.5);
    EXPECT_EQ(s.replyLine("2024-05-01 10:00:00", "本地", 12.5), "2024-05-01 10:00:00 本地(1/3) 成功 时延:12 ms");
    s.addFailure();
    // The place in the run is replies plus failures, so one of each gives 2/3.
    EXPECT_EQ(s.failureLine("2024-05-01 10:00:01", "本地"), "2024-05-01 10:00:01 本地(2/3) 超时");
    // Names are taken as they are; a missing one reads as empty text.
    EXPECT_EQ(s.failureLine("t", "a%1%3b"), "t a%1%3b(2/3) 超时");
    EXPECT_EQ(s.failureLine("t", QString()), "t (2/3) 超时");
}
