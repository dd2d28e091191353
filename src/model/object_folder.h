// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An object given by its file is worked on in its own folder, as the station started there
// would: its history, its relative data folders and, through a relative drive root, its
// Windows-form ones ("c:\Kalvor\data\pH4\") are taken from there, never from the folder a
// command happens to run in.
#include <string>

namespace kalvor {

// The folder of `object_file` as an absolute, normalised path (a relative name is taken from
// `cwd`).
std::string object_folder(const std::string& object_file, const std::string& cwd);

// Where the folder text `text` of the object (a data folder as the object file holds it, with a
// file name appended or not) is on this computer: a backslash is a separator; a drive letter
// is replaced by `drive_root` (kalvor.ini); what is then still relative is taken from
// `folder`, the object's folder. Empty `folder`: relative paths stay relative (the station,
// whose current folder is the object's).
std::string object_path(const std::string& text, const std::string& drive_root,
                        const std::string& folder);

}  // namespace kalvor
