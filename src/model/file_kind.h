// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a path is when it is not a regular file, in the operator's words.
#include <optional>
#include <string>

namespace kalvor {

// What `path` is when it is there but is not a regular file (a FIFO, a device, a socket, a
// folder): "это канал (FIFO), не обычный файл"; nothing for a regular file, a link to one, or
// nothing at all. Never waits on what it looks at.
std::optional<std::string> not_a_regular_file(const std::string& path);

}  // namespace kalvor
