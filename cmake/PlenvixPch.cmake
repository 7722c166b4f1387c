# Precompiled headers: nearly every source of the application and its tests
# includes Qt (and the tests GoogleTest), whose headers cost more to parse
# than the source itself. Each library and test executable precompiles the
# Qt, GoogleTest and standard headers its sources use most. Only outside
# headers go in here, never the project's own (which change often).
# PLENVIX_PCH=OFF turns it off (for checking that every source includes
# what it uses).
option(PLENVIX_PCH "Precompile the common Qt, GoogleTest and standard headers" ON)

set(PLENVIX_PCH_STD <algorithm> <atomic> <cmath> <functional> <map> <memory> <mutex> <optional> <string> <vector>)
set(PLENVIX_PCH_QT_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap> <QMutex> <QObject> <QPointer>
  <QRegularExpression> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant> <QVariantList> <QVariantMap>)
set(PLENVIX_PCH_QT_NETWORK <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(PLENVIX_PCH_QT_WIDGETS
  <QColor> <QEvent> <QHBoxLayout> <QImage> <QLabel> <QMouseEvent> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)

# plenvix_precompile(TARGET KIND): KIND is "qt" (a library or executable over
# the Qt libraries) or "test" (the same plus GoogleTest).
function(plenvix_precompile target kind)
  if(NOT PLENVIX_PCH)
    return()
  endif()
  set(_headers ${PLENVIX_PCH_STD} ${PLENVIX_PCH_QT_CORE} ${PLENVIX_PCH_QT_NETWORK} ${PLENVIX_PCH_QT_WIDGETS})
  if(kind STREQUAL "test")
    list(APPEND _headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
