// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: loading an archive text file of arbitrary content.
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archive_store.h"
#include "scratch_dir.h"
#include "sim/demo_files.h"

// The model is built once, since only the file changes; each input is written as a.txt in slot 1's
// data folder and loaded into a fresh store, and a failed load is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& dir = kalvor::fuzz::scratch_dir();
    static kalvor::DeviceModel m = [] {
        kalvor::DeviceModel d;
        kalvor::make_demo_types(d);
        kalvor::make_demo_object(d);
        d.slots[1].data_dir = dir + "/";
        return d;
    }();
    // An input whose file cannot be written is skipped.
    if (!kalvor::fuzz::put_file(dir + "/a.txt", data, size)) return 0;
    kalvor::ArchiveStore st;
    (void)kalvor::arload(st, m, 1, "a.txt");
    return 0;
}
