#pragma once
// Tests that reach a screen worth a picture save it when the screenshot
// script asks for pictures (PLENVIX_SCREENSHOT_DIR names the folder);
// otherwise nothing is written.
#include "platform/ui/Screenshot.h"

#include <QDir>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

inline void saveScreenshotWhenAsked(QWidget* window, const QString& fileName)
{
    const QString folder = qEnvironmentVariable("PLENVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    EXPECT_TRUE(Screenshot::savePng(window, QDir(folder).filePath(fileName)));
}
