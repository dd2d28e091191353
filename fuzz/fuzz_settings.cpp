// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the program settings reader on arbitrary bytes.
#include <cstdint>

#include "model/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = kalvor::decode_settings(data, size);
    kalvor::Bytes again = kalvor::encode_settings(r.settings);
    (void)kalvor::decode_settings(again.data(), again.size());
    return 0;
}
