// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the device types reader on arbitrary bytes.
#include <cstdint>

#include "model/types_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kalvor::DeviceModel m;
    kalvor::decode_types(data, size, m);
    kalvor::Bytes again = kalvor::encode_types(m);
    kalvor::decode_types(again.data(), again.size(), m);
    return 0;
}
