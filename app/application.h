#pragma once
// What the program sets on the application object before the window is created.

#include <QString>

namespace terv::app {

// Shown for the running program and used as the caption of the standard message and error boxes.
QString applicationTitle();
inline constexpr const char* kApplicationVersion = "1.0.0.0";

// Title, version, icon, the glyph resources and the Russian texts of Qt's own dialogs.
void setUpApplication();

}  // namespace terv::app
