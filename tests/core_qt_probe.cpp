// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled with exactly the core's include paths by a test that expects the compile to fail:
// the core has no way to reach a Qt header.
#include <QString>

#include "model/device_model.h"

int main() {
    return 0;
}
