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

# One precompiled header per kind, shared by every target of that kind
# (REUSE_FROM): each one is about 250 MB, and a header of its own per target
# filled a build folder with 25 of them (6 GB, and as much again in the
# sanitizer build), which ran a CI machine's disk full. Every target of a
# kind compiles with the same flags, and the macros that differ between
# targets (QT_*_LIB, our paths) are not read by these headers, so one
# header serves them all. Poco's definitions are the exception: they set
# the C library's feature macros, which the headers do read, so every target
# that uses a shared header compiles with them, whether it uses Poco or not
# (on this platform they change no type or call).
#
# plenvix_precompile(TARGET KIND): KIND is "qt" (a library or executable over
# the Qt libraries) or "test" (the same plus GoogleTest). The "qt" header is
# built by a library of its own that holds nothing else; the "test" header by
# the first target that asks for it (the shared test support).
function(plenvix_precompile target kind)
  if(NOT PLENVIX_PCH)
    return()
  endif()
  set(_headers ${PLENVIX_PCH_STD} ${PLENVIX_PCH_QT_CORE} ${PLENVIX_PCH_QT_NETWORK} ${PLENVIX_PCH_QT_WIDGETS})
  if(kind STREQUAL "test")
    list(APPEND _headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_compile_definitions(${target} PRIVATE
    $<TARGET_PROPERTY:Poco::Foundation,INTERFACE_COMPILE_DEFINITIONS>)
  if(kind STREQUAL "qt")
    if(NOT TARGET plenvix_pch_qt)
      add_library(plenvix_pch_qt STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
      target_link_libraries(plenvix_pch_qt PRIVATE Qt6::Core Qt6::Network Qt6::Widgets)
      target_compile_definitions(plenvix_pch_qt PRIVATE
        $<TARGET_PROPERTY:Poco::Foundation,INTERFACE_COMPILE_DEFINITIONS>)
      target_precompile_headers(plenvix_pch_qt PRIVATE ${_headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM plenvix_pch_qt)
  else()
    get_property(_owner GLOBAL PROPERTY PLENVIX_PCH_TEST_OWNER)
    if(NOT _owner)
      set_property(GLOBAL PROPERTY PLENVIX_PCH_TEST_OWNER ${target})
      target_precompile_headers(${target} PRIVATE ${_headers})
    else()
      target_precompile_headers(${target} REUSE_FROM ${_owner})
    endif()
  endif()
endfunction()
