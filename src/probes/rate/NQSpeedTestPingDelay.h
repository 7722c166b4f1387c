// The speed-test screen's pre-test ping delay, which the rate sessions read
// from their screen by name. The screen holds it as the text property
// "PINGDELAY": "5000" when it loads, then what its pre-test ping reported.
// A value of "0" (the ping found the server unreachable) makes a rate
// session store a failed result without any transfer; any other text is
// copied into the result row as the delay in milliseconds.
#pragma once

#include <QString>
#include <QVariantMap>

class QObject;

namespace NQSpeedTestPingDelay {

// The property name on the screen.
inline constexpr char PropertyName[] = "PINGDELAY";

// "5000": the value before the pre-test ping has reported.
QString initialValue();
// The value after the pre-test ping's finish dictionary: "0" when no echo
// was answered ("successCount" 0), otherwise the "delay" text as it came,
// also when it is below 1 ms (a server on the same network or machine).
// A dictionary without "successCount" is judged by its delay alone: "0"
// when it is below 1 ms, missing or unreadable.
QString fromPingFinish(const QVariantMap& info);
// The screen's value, read by name: a null text when there is no screen or
// it holds no such value.
QString read(const QObject* controller);
// Whether a session must refuse to transfer: exactly "0".
bool refusesTransfer(const QString& pingDelay);

} // namespace NQSpeedTestPingDelay
