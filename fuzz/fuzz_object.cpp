// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the object file reader on arbitrary bytes, with the demo types loaded so
// that slot sections of every model are exercised.
#include <cstdint>

#include "model/object_file.h"
#include "sim/demo_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kalvor::DeviceModel m = [] {
        kalvor::DeviceModel d;
        kalvor::make_demo_types(d);
        return d;
    }();
    auto r = kalvor::decode_object(data, size, m);
    if (r) {
        kalvor::Bytes again = kalvor::encode_object(m);
        (void)kalvor::decode_object(again.data(), again.size(), m);
    }
    return 0;
}
