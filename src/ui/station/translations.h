// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own dialogs and standard buttons (file dialogs, "OK", "Cancel") in Russian, like the
// rest of the station.
namespace kalvor::ui {

// Loads Qt's Russian translation and installs it in the application; false (the dialogs stay
// in English) when the translation is not installed.
bool install_russian_qt_translations();

}  // namespace kalvor::ui
