// Special folders of the user.
//
// The documents folder is XDG_DOCUMENTS_DIR when that variable is set and not
// empty, otherwise "Documents" in the home folder ($HOME). The path uses the
// system's separators and carries no trailing separator.
#pragma once

#include "platform/Types.h"

constexpr int CSIDL_PERSONAL = 0x0005; // the user's documents folder

// Copies the folder's path into `path`, which holds `size` bytes; with
// `create` a missing folder is made (its parents must exist). FALSE for a
// folder kind other than CSIDL_PERSONAL, when no home folder is known, when
// the path does not fit, or when the folder is missing and cannot be made.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create, DWORD size = 260);
