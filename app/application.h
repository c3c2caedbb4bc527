#pragma once
// What the program sets on the application object before the window is created.

#include <QString>

#include "terv_version.h"

namespace terv::app {

// Shown for the running program and used as the caption of the standard message and error boxes.
QString applicationTitle();
inline constexpr const char* kApplicationVersion = TERV_VERSION_TEXT;

// Title, version, icon, the glyph resources and the Russian texts of Qt's own dialogs.
void setUpApplication();

}  // namespace terv::app
