// The reason of a failure in the interface's words. The system, Qt's
// network classes, libcurl, the POCO FTP client and our own socket clients
// describe what went wrong in English ("Connection refused", "FTP
// Exception: Data transfer failed: 426 ..."); a screen shows the tester the
// same reason in Chinese, from the one table of texts behind this function.
//
// Only what is shown is translated: stored rows, logs and the probes'
// events keep the client's own words.
#pragma once

#include <QString>

namespace SystemErrorText {

// The Chinese text for a failure described by text (as the client that met
// it wrote it) and, where the caller has it, the errno value (0 when not
// known). A text already in the interface's words (one with Chinese
// characters) is returned as it is; a known kind of failure gets its text,
// with the detail that tells cases apart kept (an HTTP status, an FTP reply
// code, a host name); any other failure reads "网络错误(...)" with the
// client's text, so nothing the tester could report is lost. An empty text
// without an errno value gives an empty text.
QString describe(const QString& text, int errnoValue = 0);

// The Chinese text for an errno value alone; "系统错误(errno N)" for one
// the table does not hold.
QString forErrno(int errnoValue);

} // namespace SystemErrorText
