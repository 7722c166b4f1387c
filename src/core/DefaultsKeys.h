// The user-defaults keys of the tester profile and settings, defined once.
#pragma once

#include <QString>

namespace DefaultsKeys {
inline const QString PhoneNumber = QStringLiteral("Phone-Number");
inline const QString PhoneLocationProv = QStringLiteral("Morvanta-Phone-Location-Prov");
inline const QString PhoneLocationCity = QStringLiteral("Morvanta-Phone-Location-City");
inline const QString PhoneLocationUpload = QStringLiteral("Morvanta-Phone-Location-Upload");
inline const QString FunctionAdvance = QStringLiteral("Function-Advance");
inline const QString ServerAddress = QStringLiteral("Server-Address");
inline const QString ServerAddressDouble = QStringLiteral("Server-Address-Double");
inline const QString UpdateConfigDate = QStringLiteral("UpdateConfigDate");
inline const QString UpdateConfigCity = QStringLiteral("UpdateConfigCity");
inline const QString UploadMode = QStringLiteral("UploadMode");
inline const QString RegistDate = QStringLiteral("Regist-Date");
inline const QString UserAgent = QStringLiteral("UserAgent");
inline const QString ExternalIP = QStringLiteral("NQExternalIP");
// Our own: the persistent device identifier standing in for the phone's
// advertising identifier.
inline const QString DeviceIdentifier = QStringLiteral("Device-Identifier");
// Our own: the base address of the outside IP-address service that the
// external-address lookup asks ("http://host:port"; the path is fixed).
inline const QString ExternalIPService = QStringLiteral("External-IP-Service");
// Our own: the base address of the complaint web page's server
// ("http://host:port"; the page's path and query are fixed). Unset: the
// built-in address.
inline const QString FeedbackServerAddress = QStringLiteral("Feedback-Server-Address");
} // namespace DefaultsKeys
