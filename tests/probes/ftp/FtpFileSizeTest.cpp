// The size an FTP download's file name carries, and the small text helpers
// of the transfer controller.
#include "probes/ftp/FtpController.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* name;
    qint64 bytes;
};

TEST(FtpFileSize, SizeFromTheFileName)
{
    const SizeCase cases[] = {
        {"1024.dat", 1024},
        {"10M.rar", 10485760},
        {"10m.rar", 10485760},
        {"512K.bin", 524288},
        {"512k.bin", 524288},
        {"512KB.zip", 524288},
        {"10MB.zip", 10485760},
        {"10mb.zip", 0},          // two-letter units match in upper case only
        {"10Kb.zip", 0},
        {"file.bin", 0},
        {"data", 0},
        {"", 0},
        {"M.rar", 0},             // no number before the unit
        {"x10M.rar", 0},          // the number must lead
        {"100M.part1.rar", 104857600}, // only the text before the first dot
        {"0.dat", 0},
        {"-5.dat", 0},            // a size is never negative
        {"5000M.iso", 5242880000LL}, // beyond 32 bits
        {"99999999999999999999M.iso", std::numeric_limits<qint64>::max()}, // saturates
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(FtpController::getFilesize(QString::fromLatin1(c.name)), c.bytes) << c.name;
}

TEST(FtpFileSize, PureIntegerText)
{
    EXPECT_TRUE(FtpController::isPureInt("1024"));
    EXPECT_TRUE(FtpController::isPureInt(" 12"));
    EXPECT_TRUE(FtpController::isPureInt("-12"));
    EXPECT_FALSE(FtpController::isPureInt("12 "));
    EXPECT_FALSE(FtpController::isPureInt("12M"));
    EXPECT_FALSE(FtpController::isPureInt(""));
    EXPECT_FALSE(FtpController::isPureInt("-"));
}

TEST(FtpFileSize, DurationText)
{
    EXPECT_EQ(FtpController::durationText(0), "00:00:00");
    EXPECT_EQ(FtpController::durationText(59), "00:00:59");
    EXPECT_EQ(FtpController::durationText(3725), "01:02:05");
    EXPECT_EQ(FtpController::durationText(100 * 3600 + 1), "100:00:01");
}

} // namespace
