// SPDX-License-Identifier: GPL-3.0-or-later
// Where kalvorctl keeps the files of an object given by --object: in the object's folder, as the
// station started there does, whatever the current folder.
#include "model/object_folder.h"

#include <gtest/gtest.h>

namespace kalvor {
namespace {

TEST(ObjectFolder, TheObjectFilesFolderWhateverTheCurrentFolder) {
    const struct {
        const char* object;
        const char* cwd;
        const char* folder;
    } cases[] = {
        {"demo.dt", "/home/op", "/home/op"},
        {"demo/demo.dt", "/home/op", "/home/op/demo"},
        {"/srv/plant/Цех 2.dt", "/home/op", "/srv/plant"},
        {"../plant/./demo.dt", "/home/op/tmp", "/home/op/plant"},
        {"/demo.dt", "/home/op", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(object_folder(c.object, c.cwd), c.folder) << c.object;
}

TEST(ObjectFolder, DataFoldersAreTakenFromTheObjectsFolder) {
    const struct {
        const char* text;        // as the object file holds it
        const char* drive_root;  // kalvor.ini
        const char* folder;      // the object's folder; "" for the station (current folder)
        const char* path;
    } cases[] = {
        // Relative folders, in native or Windows form, from the object's folder.
        {"data/pH1/", ".", "/home/op/demo", "/home/op/demo/data/pH1/"},
        {"data\\pH2\\0312.txt", ".", "/home/op/demo", "/home/op/demo/data/pH2/0312.txt"},
        // A drive letter goes to the drive root; a relative root is the object's folder, so
        // an object from another station never lands in the current folder or ~/Kalvor.
        {"c:\\Kalvor\\data\\pH4\\", ".", "/home/op/demo", "/home/op/demo/Kalvor/data/pH4/"},
        {"C:\\Kalvor\\data\\pH4\\", "plants", "/home/op/demo",
         "/home/op/demo/plants/Kalvor/data/pH4/"},
        {"c:\\Kalvor\\data\\pH4\\", "/srv/kalvor", "/home/op/demo", "/srv/kalvor/Kalvor/data/pH4/"},
        {"c:\\Kalvor\\data\\pH4\\", "/srv/kalvor/", "/home/op/demo",
         "/srv/kalvor/Kalvor/data/pH4/"},
        // Absolute folders stay where they are.
        {"/var/lib/plant/pH5/", ".", "/home/op/demo", "/var/lib/plant/pH5/"},
        // The station works in the object's folder: relative stays relative.
        {"data\\pH1\\", ".", "", "data/pH1/"},
        {"c:\\Kalvor\\data\\pH4\\", ".", "", "./Kalvor/data/pH4/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(object_path(c.text, c.drive_root, c.folder), c.path) << c.text << " " << c.folder;
}

}  // namespace
}  // namespace kalvor
