// Compiled with exactly the core's include paths by a test that expects the compile to fail:
// the core has no way to reach a Qt header.
#include "model/device_model.h"

#include <QString>

int main() { return 0; }
