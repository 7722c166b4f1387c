// The size an FTP server gives in its reply to SIZE.
#include "platform/ftp/FtpSizeReply.h"

#include <gtest/gtest.h>

// Runs a table of status and reply pairs through FtpSizeReply::sizeOf. A bare decimal after status
// 213 gives the size, with a trailing CRLF allowed; -1 stands for no size, as when digits run into
// letters. The limit itself passes, one more fails.
TEST(FtpSizeReply, OnlyADecimalSizeAfterCode213IsTaken)
{
    const struct {
        int status;
        const char* reply;
        std::int64_t size;
    } cases[] = {
        {213, "213 1048576", 1048576},
        {213, "213 0", 0},
        {213, "213 2097152\r\n", 2097152},
        {213, "213 1000000000000000", FtpSizeReply::kLargestSize},
        {213, "213 1000000000000001", -1},
        {213, "213 99999999999999999999999", -1},
        {213, "213 12abc", -1},
        {213, "213 -5", -1},
        {213, "213 ", -1},
        {213, "213", -1},
        {550, "550 SIZE not allowed in ASCII mode.", -1},
        {500, "500 Command \"SIZE\" not understood.", -1},
        {550, "550 1024", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpSizeReply::sizeOf(c.status, c.reply), c.size) << c.status << " " << c.reply;
}
