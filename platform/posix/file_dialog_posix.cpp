// Desktops on these systems each have their own dialog and no one interface to it: the window
// shows its own.

#include "platform/file_dialog.h"

namespace terv::platform {

OpenFilesResult chooseFilesToOpen(const OpenFilesRequest&) { return {}; }

}  // namespace terv::platform
