#include "platform/foundation/SystemErrorText.h"

#include <QRegularExpression>
#include <QVector>

#include <cerrno>

namespace {

// The texts of the table, each kind of failure once.
namespace Text {
const char* const Refused = "连接被拒绝";
const char* const CannotConnect = "无法连接服务器";
const char* const Reset = "连接被服务器重置";
const char* const Aborted = "连接已中止";
const char* const Broken = "连接已断开";
const char* const ClosedByServer = "连接被服务器关闭";
const char* const ClosedWithoutReply = "服务器未应答即关闭了连接";
const char* const CutOff = "数据未传完连接即中断";
const char* const ConnectTimedOut = "连接超时";
const char* const Stalled = "传输停滞超时";
const char* const TimedOut = "请求超时";
const char* const HostNotFound = "找不到主机";
const char* const LookupTimedOut = "域名解析超时";
const char* const LookupTemporary = "域名解析暂时失败";
const char* const NoAddress = "主机没有可用的地址";
const char* const NetworkUnreachable = "网络不可达";
const char* const HostUnreachable = "无法到达主机";
const char* const NetworkDown = "网络未连接";
const char* const Certificate = "服务器证书验证失败";
const char* const Tls = "安全连接(TLS)失败";
const char* const TooManyRedirects = "重定向次数过多";
const char* const InsecureRedirect = "不安全的重定向";
const char* const BadRedirect = "不支持的重定向";
const char* const ServerError = "服务器返回错误";
const char* const BadReply = "服务器应答格式错误";
const char* const ReplyTooLong = "服务器应答过长";
const char* const SendReceive = "数据收发失败";
const char* const Cancelled = "操作已取消";
const char* const BadAddress = "目标地址无效";
const char* const NotPermitted = "系统不允许此操作";
const char* const NoSpace = "存储空间不足";
const char* const ReadOnly = "文件系统只读";
const char* const NoSuchFile = "文件或目录不存在";
const char* const IsFolder = "路径是一个文件夹";
const char* const TooManyFiles = "打开的文件或连接过多";
const char* const LocalAddress = "无法使用本机网络地址";
const char* const AddressInUse = "本机地址已被占用";
const char* const NoResources = "系统资源不足";
const char* const MessageTooLong = "本机无法发送过长的数据包";
const char* const FileTooLarge = "文件超过本机允许的大小";
const char* const NameTooLong = "文件名或路径过长";
const char* const FtpLogin = "FTP登录失败";
const char* const FtpTransfer = "FTP数据传输失败";
const char* const FtpDataClosed = "FTP数据连接被断开";
const char* const FtpNoDownload = "FTP服务器拒绝下载文件";
const char* const FtpNoUpload = "FTP服务器拒绝上传文件";
const char* const FtpDataConnection = "FTP数据连接失败";
const char* const FtpClosed = "FTP连接已关闭";
const char* const FtpError = "FTP服务器返回错误";
} // namespace Text

// One kind of failure: how its clients write it (a case-insensitive
// pattern whose first capture, when it matched, is the detail), its text,
// and how the detail follows the text.
struct Row {
    const char* pattern;
    const char* text;
    const char* detail; // "%1" of the capture, or nullptr
};

// "(应答码 426)": the FTP server's reply code, kept so that one failure
// can be told from another.
#define FTP_CODE "(?::\\s*(\\d{3})\\b)?"

// First match wins: the narrow kinds come before the wide ones (an FTP
// transfer that failed with "426 Connection closed" is a failed transfer,
// not a closed connection; a URL that holds the word "timeout" in an HTTP
// error is an HTTP error).
const Row kRows[] = {
    // The POCO FTP client: "FTP Exception: <what>: <code> <server's text>".
    {"(?:login denied|cannot login to server)" FTP_CODE, Text::FtpLogin, "(应答码 %1)"},
    {"data transfer failed" FTP_CODE, Text::FtpTransfer, "(应答码 %1)"},
    {"data connection closed", Text::FtpDataClosed, nullptr},
    {"RETR command failed" FTP_CODE, Text::FtpNoDownload, "(应答码 %1)"},
    {"STOR command failed" FTP_CODE, Text::FtpNoUpload, "(应答码 %1)"},
    {"(?:EPSV|PASV|EPRT|PORT) command failed" FTP_CODE, Text::FtpDataConnection, "(应答码 %1)"},
    {"no data connection|not initiated a data connection|cannot establish data connection",
     Text::FtpDataConnection, nullptr},
    {"connection is closed", Text::FtpClosed, nullptr},
    {"FTP Exception(?::[^:]*)?" FTP_CODE, Text::FtpError, "(应答码 %1)"},

    // An HTTP error status, as our clients, Qt and libcurl write it.
    {"\\bHTTP(?: status)?\\s*(\\d{3})\\b", Text::ServerError, "(HTTP %1)"},
    {"returned error:\\s*(\\d{3})\\b", Text::ServerError, "(HTTP %1)"},
    {"server replied:\\s*(.+)$", Text::ServerError, "(%1)"},

    // Names.
    {"host (\\S+) not looked up within", Text::LookupTimedOut, "(%1)"},
    {"resolving timed out", Text::LookupTimedOut, nullptr},
    {"host (\\S+) has no usable address", Text::NoAddress, "(%1)"},
    {"host (\\S+) not found", Text::HostNotFound, "(%1)"},
    {"host not found(?::\\s*(\\S+))?", Text::HostNotFound, "(%1)"},
    {"could not resolve(?: host)?(?::\\s*(\\S+))?", Text::HostNotFound, "(%1)"},
    {"name or service not known|unknown host|nodename nor servname", Text::HostNotFound, nullptr},
    {"temporary failure in name resolution", Text::LookupTemporary, nullptr},
    {"no IPv4 or IPv6 address|no address found|no address associated", Text::NoAddress, nullptr},

    // Connections.
    {"connect(?:ion)? timed out", Text::ConnectTimedOut, nullptr},
    {"connection refused", Text::Refused, nullptr},
    {"couldn't connect|could not connect|failed to connect", Text::CannotConnect, nullptr},
    {"connection reset|reset by peer", Text::Reset, nullptr},
    {"connection abort", Text::Aborted, nullptr},
    {"broken pipe", Text::Broken, nullptr},
    {"network is unreachable|network unreachable", Text::NetworkUnreachable, nullptr},
    {"no route to host|host is unreachable|host unreachable", Text::HostUnreachable, nullptr},
    {"network is down", Text::NetworkDown, nullptr},
    {"closed without a reply|server returned nothing|empty reply", Text::ClosedWithoutReply, nullptr},
    {"closed before the whole body|closed in the reply's head|cut off|partial file|transfer closed"
     "|stopped unexpectedly",
     Text::CutOff, nullptr},
    {"closed by the server|remote host closed|closed the connection|connection closed", Text::ClosedByServer,
     nullptr},
    {"no progress for (\\d+ ms)", Text::Stalled, "(%1无数据)"},
    {"timed out|timeout|not done within", Text::TimedOut, nullptr},

    // Secure connections.
    {"certificate", Text::Certificate, nullptr},
    {"\\b(?:ssl|tls)\\b|handshake", Text::Tls, nullptr},

    // Redirects.
    {"too many redirects", Text::TooManyRedirects, nullptr},
    {"insecure redirect", Text::InsecureRedirect, nullptr},
    {"unsupported redirect", Text::BadRedirect, nullptr},

    // This machine refused to send or write it: no fault of the server's,
    // though the words ("too long", "too large") are those of a reply
    // taken badly below.
    {"message too long", Text::MessageTooLong, nullptr},
    {"file too large", Text::FileTooLarge, nullptr},
    {"file ?name too long", Text::NameTooLong, nullptr},

    // Replies our clients could not take.
    {"not http|not an http reply|malformed|bad chunk|data corrupted|too many fields|weird server reply"
     "|invalid response",
     Text::BadReply, nullptr},
    {"larger than|longer than|too long|too large", Text::ReplyTooLong, nullptr},
    {"failure when receiving|failed sending|recv failure|send failure", Text::SendReceive, nullptr},

    // The rest of the system's texts that a failed transfer meets.
    {"operation canceled|cancell?ed", Text::Cancelled, nullptr},
    {"invalid (?:server )?address|invalid port|invalid argument|unsupported address|no usable host name"
     "|bad url|malformed url",
     Text::BadAddress, nullptr},
    {"operation not permitted|permission denied|access denied", Text::NotPermitted, nullptr},
    {"no space left", Text::NoSpace, nullptr},
    {"read-only file system", Text::ReadOnly, nullptr},
    {"no such file or directory", Text::NoSuchFile, nullptr},
    {"is a directory", Text::IsFolder, nullptr},
    {"too many open files", Text::TooManyFiles, nullptr},
    {"cannot assign requested address|address not available", Text::LocalAddress, nullptr},
    {"address already in use", Text::AddressInUse, nullptr},
    {"cannot allocate memory|no buffer space", Text::NoResources, nullptr},
};

#undef FTP_CODE

struct CompiledRow {
    QRegularExpression pattern;
    QString text;
    QString detail;
};

const QVector<CompiledRow>& compiledRows()
{
    static const QVector<CompiledRow> rows = [] {
        QVector<CompiledRow> out;
        for (const Row& row : kRows)
            out.append({QRegularExpression(QString::fromUtf8(row.pattern), QRegularExpression::CaseInsensitiveOption),
                        QString::fromUtf8(row.text), row.detail ? QString::fromUtf8(row.detail) : QString()});
        return out;
    }();
    return rows;
}

// The longest detail or client text shown: enough to tell a case, short
// enough for one line of a phone screen's alert.
constexpr int kDetailChars = 60;

QString bounded(QString text)
{
    text = text.simplified();
    if (text.size() > kDetailChars)
        text = text.left(kDetailChars - 1) + QChar(0x2026);
    return text;
}

bool inInterfaceWords(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

const char* errnoTextOf(int value)
{
    switch (value) {
    case ECONNREFUSED: return Text::Refused;
    case ECONNRESET: return Text::Reset;
    case ECONNABORTED: return Text::Aborted;
    case EPIPE: return Text::Broken;
    case ETIMEDOUT: return Text::ConnectTimedOut;
    case ENETUNREACH: return Text::NetworkUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN: return Text::HostUnreachable;
    case ENETDOWN: return Text::NetworkDown;
    case EPERM:
    case EACCES: return Text::NotPermitted;
    case ENOSPC: return Text::NoSpace;
    case EROFS: return Text::ReadOnly;
    case ENOENT: return Text::NoSuchFile;
    case EISDIR: return Text::IsFolder;
    case EMFILE:
    case ENFILE: return Text::TooManyFiles;
    case EADDRNOTAVAIL: return Text::LocalAddress;
    case EADDRINUSE: return Text::AddressInUse;
    case ENOMEM:
    case ENOBUFS: return Text::NoResources;
    case ECANCELED: return Text::Cancelled;
    case EMSGSIZE: return Text::MessageTooLong;
    case EFBIG: return Text::FileTooLarge;
    case ENAMETOOLONG: return Text::NameTooLong;
    default: return nullptr;
    }
}

} // namespace

namespace SystemErrorText {

QString forErrno(int errnoValue)
{
    if (const char* text = errnoTextOf(errnoValue))
        return QString::fromUtf8(text);
    return QStringLiteral("系统错误(errno %1)").arg(errnoValue);
}

QString describe(const QString& text, int errnoValue)
{
    const QString given = text.trimmed();
    if (inInterfaceWords(given))
        return given;
    if (errnoValue > 0 && errnoTextOf(errnoValue))
        return forErrno(errnoValue);
    if (given.isEmpty())
        return errnoValue > 0 ? forErrno(errnoValue) : QString();
    for (const CompiledRow& row : compiledRows()) {
        const QRegularExpressionMatch match = row.pattern.match(given);
        if (!match.hasMatch())
            continue;
        const QString detail = row.detail.isEmpty() ? QString() : bounded(match.captured(1));
        return detail.isEmpty() ? row.text : row.text + row.detail.arg(detail);
    }
    // Not in the table: the client's own text, under a word that says whose
    // failure it is.
    return (errnoValue > 0 ? QStringLiteral("系统错误(%1)") : QStringLiteral("网络错误(%1)")).arg(bounded(given));
}

} // namespace SystemErrorText
