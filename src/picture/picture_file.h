// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo picture for programs without windows (kalvorctl): no Qt type in the interface.
#include <string>

namespace kalvor::picture {

// Draws the demo object's picture and saves it as JPEG at `path`. Without a running Qt
// application it starts one on the offscreen platform for the drawing (text needs Qt's font
// database), so no display is needed. False with the reason when the file was not written.
bool write_demo_picture(const std::string& path, std::string* error);

}  // namespace kalvor::picture
