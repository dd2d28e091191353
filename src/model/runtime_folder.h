// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The runtime folder Qt wants (XDG_RUNTIME_DIR) when the login gave none (su, a service, cron):
// Qt would make one of its own in the system's temporary folder and say so on stderr at every
// start. The programs make a private one inside the user's cache instead, before Qt starts.
#include <string>

#include "model/result.h"

namespace kalvor {

// CACHE/kalvor/runtime-UID, CACHE being XDG_CACHE_HOME when it is an absolute path, else
// HOME/.cache; empty without both.
std::string private_runtime_folder(const char* xdg_cache_home, const char* home, unsigned uid);

// When XDG_RUNTIME_DIR is unset or empty: makes the private runtime folder (its parents as
// needed, itself with mode 0700, refused when it is a link or another user's) and sets
// XDG_RUNTIME_DIR to it. Call before any thread starts. The folder set, "" when none was
// needed, or why it could not be made (XDG_RUNTIME_DIR is then left unset).
Result<std::string> ensure_runtime_folder();

}  // namespace kalvor
