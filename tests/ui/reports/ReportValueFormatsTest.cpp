// The four value formats of the report detail: rates (bits per second as
// they are, or bytes per second shown in bits) and sizes (bytes shown in
// bits or in bytes), each stepping at 1024 and 1048576 with the threshold
// tested before rounding, and text without a leading number read as 0.
#include "QtGTestPrinters.h"
#include "ui/reports/NQReportDetailViewController.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Format = std::function<QString(const QString&)>;

struct FormatCase {
    const char* input;
    const char* shown;
};

void expectFormats(const Format& format, const QList<FormatCase>& cases)
{
    for (const FormatCase& c : cases)
        EXPECT_EQ(format(QString::fromUtf8(c.input)), QString::fromUtf8(c.shown)) << "input \"" << c.input << "\"";
}

} // namespace

TEST(ReportValueFormats, SpeedShowsBitsPerSecondAsTheyAre)
{
    expectFormats(&NQReportDetailViewController::getSpeedRateDisplayFmt,
                  {
                      {"", "0.00 bps"},
                      {"abc", "0.00 bps"},
                      {"0", "0.00 bps"},
                      {"1023", "1023.00 bps"},
                      {"1023.996", "1024.00 bps"}, // below the threshold, rounded up
                      {"1024", "1.00 Kbps"},
                      {"1048575", "1024.00 Kbps"},
                      {"1048576", "1.00 Mbps"},
                      {"2500000", "2.38 Mbps"},
                      // Read in single precision: this one already is 1048576.
                      {"1048575.99", "1.00 Mbps"},
                      {"  2048kbit", "2.00 Kbps"}, // leading number, the rest ignored
                      {"1e6", "976.56 Kbps"},
                      {"-5", "-5.00 bps"},
                      {"(null)", "0.00 bps"},
                  });
    EXPECT_EQ(NQReportDetailViewController::getSpeedRateDisplayFmt(QString()), QStringLiteral("0.00 bps"));
}

TEST(ReportValueFormats, RateShowsBytesPerSecondInBits)
{
    expectFormats(&NQReportDetailViewController::getRateDisplayFmtWithByte,
                  {
                      {"", "0.00 bps"},
                      {"x1", "0.00 bps"},
                      {"127", "1016.00 bps"},
                      {"128", "1.00 Kbps"},
                      {"131071", "1023.99 Kbps"},
                      {"131072", "1.00 Mbps"},
                      {"2500000", "19.07 Mbps"},
                      {"12.5", "100.00 bps"},
                  });
    EXPECT_EQ(NQReportDetailViewController::getRateDisplayFmtWithByte(QString()), QStringLiteral("0.00 bps"));
}

TEST(ReportValueFormats, SizesShowBytesInBitsOrInBytesWithoutABlank)
{
    expectFormats(&NQReportDetailViewController::getSizeDisplayFmtWithByte,
                  {
                      {"", "0b"},
                      {"none", "0b"},
                      {"0.4", "3b"},
                      {"127", "1016b"},
                      {"128", "1.00Kb"},
                      {"131071", "1023.99Kb"},
                      {"131072", "1.00Mb"},
                      {"5242880", "40.00Mb"},
                  });
    expectFormats(&NQReportDetailViewController::getSizeByteDisplayFmtWithByte,
                  {
                      {"", "0B"},
                      {"kb", "0B"},
                      {"1023", "1023B"},
                      {"1023.6", "1024B"},
                      {"1024", "1.00KB"},
                      {"1536", "1.50KB"},
                      {"1048575", "1024.00KB"},
                      {"1048576", "1.00MB"},
                      {"31457280", "30.00MB"},
                  });
    EXPECT_EQ(NQReportDetailViewController::getSizeDisplayFmtWithByte(QString()), QStringLiteral("0b"));
    EXPECT_EQ(NQReportDetailViewController::getSizeByteDisplayFmtWithByte(QString()), QStringLiteral("0B"));
}
