// The reasons of failures in the interface's words: each kind of failure, as
// the clients that meet it write it (Qt's network classes, libcurl, the
// POCO FTP client, our own socket clients, the system's errno texts), reads
// as its Chinese text, with the detail that tells cases apart (HTTP status,
// FTP reply code, host name) kept; texts already in Chinese pass unchanged;
// what the table does not know still shows the client's words under a
// Chinese word, bounded to one line.
#include "platform/foundation/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Case {
    const char* source;
    const char* text;
    int errnoValue;
    const char* shown;
};

} // namespace

TEST(SystemErrorText, EachKindOfFailureReadsInChinese)
{
    const Case cases[] = {
        // Qt's network classes (QNetworkReply, QAbstractSocket).
        {"Qt", "Connection refused", 0, "连接被拒绝"},
        {"Qt", "Connection closed", 0, "连接被服务器关闭"},
        {"Qt", "The remote host closed the connection", 0, "连接被服务器关闭"},
        {"Qt", "Socket operation timed out", 0, "请求超时"},
        {"Qt", "Host example.invalid not found", 0, "找不到主机(example.invalid)"},
        {"Qt", "Network unreachable", 0, "网络不可达"},
        {"Qt", "SSL handshake failed", 0, "安全连接(TLS)失败"},
        {"Qt", "SSL handshake failed: The certificate has expired", 0, "服务器证书验证失败"},
        {"Qt", "Error transferring http://h/timeout.bin - server replied: Not Found", 0, "服务器返回错误(Not Found)"},
        {"Qt", "Too many redirects", 0, "重定向次数过多"},
        {"Qt", "Insecure redirect", 0, "不安全的重定向"},
        {"Qt", "Operation canceled", 0, "操作已取消"},
        // libcurl.
        {"curl", "Couldn't connect to server", 0, "无法连接服务器"},
        {"curl", "Timeout was reached", 0, "请求超时"},
        {"curl", "Could not resolve host: example.invalid", 0, "找不到主机(example.invalid)"},
        {"curl", "The requested URL returned error: 503", 0, "服务器返回错误(HTTP 503)"},
        {"curl", "SSL peer certificate or SSH remote key was not OK", 0, "服务器证书验证失败"},
        {"curl", "Server returned nothing (no headers, no data)", 0, "服务器未应答即关闭了连接"},
        {"curl", "Transferred a partial file", 0, "数据未传完连接即中断"},
        {"curl", "Failure when receiving data from the peer", 0, "数据收发失败"},
        // The POCO FTP client.
        {"POCO", "FTP Exception: Data transfer failed: 426 Connection closed; transfer aborted.", 0,
         "FTP数据传输失败(应答码 426)"},
        {"POCO", "FTP Exception: Login denied: 530 Authentication failed.", 0, "FTP登录失败(应答码 530)"},
        {"POCO", "FTP Exception: Cannot login to server", 0, "FTP登录失败"},
        {"POCO", "FTP Exception: RETR command failed: 550 No such file.", 0, "FTP服务器拒绝下载文件(应答码 550)"},
        {"POCO", "FTP Exception: STOR command failed: 553 Not allowed.", 0, "FTP服务器拒绝上传文件(应答码 553)"},
        {"POCO", "FTP Exception: PASV command failed: 425 Cannot open.", 0, "FTP数据连接失败(应答码 425)"},
        {"POCO", "FTP Exception: Cannot set file type: 504 Not here.", 0, "FTP服务器返回错误(应答码 504)"},
        {"POCO", "FTP Exception: Connection is closed.", 0, "FTP连接已关闭"},
        {"POCO", "Connection reset: Data connection closed", 0, "FTP数据连接被断开"},
        {"POCO", "Connection refused: 127.0.0.1:2121", 0, "连接被拒绝"},
        {"POCO", "Connection reset by peer", 0, "连接被服务器重置"},
        {"POCO", "Timeout: Connect timed out: 127.0.0.1:21", 0, "连接超时"},
        {"POCO", "Timeout", 0, "请求超时"},
        {"POCO", "Host not found: ftp.example.invalid", 0, "找不到主机(ftp.example.invalid)"},
        {"POCO", "Net Exception: No route to host: 192.0.2.9:21", 0, "无法到达主机"},
        {"POCO", "Invalid argument: Invalid port: 0", 0, "目标地址无效"},
        // Our own socket clients.
        {"own", "Connection reset by the server", 0, "连接被服务器重置"},
        {"own", "Connection closed by the server", 0, "连接被服务器关闭"},
        {"own", "Connection closed without a reply", 0, "服务器未应答即关闭了连接"},
        {"own", "Connection closed before the whole body arrived", 0, "数据未传完连接即中断"},
        {"own", "No progress for 10000 ms", 0, "传输停滞超时(10000 ms无数据)"},
        {"own", "Request timed out", 0, "请求超时"},
        {"own", "Host 127.0.0.1 not looked up within 5000 ms", 0, "域名解析超时(127.0.0.1)"},
        {"own", "Host speed.example has no usable address", 0, "主机没有可用的地址(speed.example)"},
        {"own", "Host speed.example not found: Name or service not known", 0, "找不到主机(speed.example)"},
        {"own", "The server's reply is not HTTP", 0, "服务器应答格式错误"},
        {"own", "The reply's head is too long", 0, "服务器应答过长"},
        {"own", "HTTP status 502", 0, "服务器返回错误(HTTP 502)"},
        // The system's errno texts, with and without the value.
        {"errno", "", ECONNREFUSED, "连接被拒绝"},
        {"errno", "Connection timed out", ETIMEDOUT, "连接超时"},
        {"errno", "Operation not permitted", EPERM, "系统不允许此操作"},
        {"errno", "Permission denied", 0, "系统不允许此操作"},
        {"errno", "Network is unreachable", 0, "网络不可达"},
        {"errno", "No route to host", 0, "无法到达主机"},
        {"errno", "Broken pipe", EPIPE, "连接已断开"},
        {"errno", "Is a directory", EISDIR, "路径是一个文件夹"},
        // Refused here, not by the server, though "too long" / "too large".
        {"errno", "Message too long", EMSGSIZE, "本机无法发送过长的数据包"},
        {"errno", "Message too long", 0, "本机无法发送过长的数据包"},
        {"errno", "sendto: Message too long", 0, "本机无法发送过长的数据包"},
        {"errno", "File too large", EFBIG, "文件超过本机允许的大小"},
        {"errno", "File too large", 0, "文件超过本机允许的大小"},
        {"errno", "File name too long", 0, "文件名或路径过长"},
        {"errno", "Numerical argument out of domain", EDOM, "系统错误(Numerical argument out of domain)"},
        {"errno", "", 9999, "系统错误(errno 9999)"},
        {"errno", "Temporary failure in name resolution", 0, "域名解析暂时失败"},
        // Already in the interface's words: as it is.
        {"ours", "服务器返回错误(HTTP 404)", 0, "服务器返回错误(HTTP 404)"},
        {"ours", "上传文件大小无效", 0, "上传文件大小无效"},
        {"locale", "拒绝连接", ECONNREFUSED, "拒绝连接"},
        // Not in the table: the client's words under a Chinese word.
        {"other", "Something unheard of", 0, "网络错误(Something unheard of)"},
        {"none", "", 0, ""},
        {"none", "   ", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + ": " + c.text);
        EXPECT_EQ(SystemErrorText::describe(QString::fromUtf8(c.text), c.errnoValue).toStdString(), c.shown);
    }
}

TEST(SystemErrorText, UnknownTextsStayOnOneBoundedLine)
{
    const QString longText = QStringLiteral("Strange failure\nwith ") + QString(300, QLatin1Char('x'));
    const QString shown = SystemErrorText::describe(longText);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("网络错误(Strange failure with x"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    EXPECT_LE(shown.size(), 70);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…)"))) << shown.toStdString();

    // A host name as long as a DNS name may be keeps its text bounded too.
    const QString longHost = QStringLiteral("Host %1.example not found").arg(QString(250, QLatin1Char('a')));
    EXPECT_LE(SystemErrorText::describe(longHost).size(), 70);
}

TEST(SystemErrorText, ErrnoValuesAlone)
{
    EXPECT_EQ(SystemErrorText::forErrno(ECONNRESET), QStringLiteral("连接被服务器重置"));
    EXPECT_EQ(SystemErrorText::forErrno(EHOSTUNREACH), QStringLiteral("无法到达主机"));
    EXPECT_EQ(SystemErrorText::forErrno(ENOSPC), QStringLiteral("存储空间不足"));
    EXPECT_EQ(SystemErrorText::forErrno(EMSGSIZE), QStringLiteral("本机无法发送过长的数据包"));
    EXPECT_EQ(SystemErrorText::forErrno(0), QStringLiteral("系统错误(errno 0)"));
}
