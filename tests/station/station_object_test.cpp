// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the object a front end works on: its folder, kalvor.ini with the port overrides, the
// types and the object, and the step a failure belongs to.
#include "station/station_object.h"

#include <filesystem>
#include <fstream>

#include "model/object_file.h"
#include "sim/demo_files.h"
#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;

namespace {

TEST(StationObject, LoadsFromTheObjectsFolderWithThePortOverrides) {
    Scratch s;
    ASSERT_TRUE(write_demo_files(s.path()));
    std::ofstream(s.file("kalvor.ini")) << "COM2=/dev/ttyS7\ntrace_file=t.log\n";
    station::ObjectRequest r;
    r.cwd = "/";
    r.object_file = s.file("demo.dt");
    r.types_file = s.file("pHtip.tp");
    r.ports = {"COM1=/dev/ttyUSB3"};
    r.trace_limit_kb = 8;
    station::StationObject o;
    std::vector<station::LoadWarning> warnings;
    ASSERT_FALSE(station::load_station_object(r, o, warnings));
    EXPECT_EQ(o.start_dir, s.path());  // the object's folder, not the folder run in
    EXPECT_EQ(o.install.port_device(1), "/dev/ttyUSB3");
    EXPECT_EQ(o.install.port_device(2), "/dev/ttyS7");
    EXPECT_EQ(o.trace_file, "t.log");
    EXPECT_EQ(o.trace_limit, 8u * 1024);
    EXPECT_EQ(o.model.obj.kvo, 4);
    EXPECT_GT(o.model.ntypes, 0);
    EXPECT_EQ(o.object_file, r.object_file);
}

// kalvor.ini names the trace as it names its folders (a drive letter, backslashes, as written on
// another station): it is mapped under the drive root, as the folders are; a trace given for the
// run is taken as it is.
TEST(StationObject, TheTraceOfKalvorIniIsMappedAsItsFolders) {
    Scratch s;
    std::ofstream(s.file("kalvor.ini"))
        << "drive_root=" << s.path() << "\ntrace_file=C:\\logs\\line.trace\ntrace_limit_kb=64\n";
    station::ObjectRequest r;
    r.cwd = s.path();
    station::StationObject o;
    std::vector<station::LoadWarning> warnings;
    ASSERT_FALSE(station::load_station_object(r, o, warnings));
    EXPECT_EQ(o.trace_file, s.path() + "/logs/line.trace");
    EXPECT_EQ(o.trace_limit, 64u * 1024);
    EXPECT_TRUE(o.object_file.empty());  // no object named: only the installation is read
    EXPECT_EQ(o.model.ntypes, 0);

    r.trace_file = "C:\\here.trace";
    ASSERT_FALSE(station::load_station_object(r, o, warnings));
    EXPECT_EQ(o.trace_file, "C:\\here.trace");
}

// Each failure names its step (a wrong call, or a file that cannot be used) and says why.
TEST(StationObject, AFailureNamesItsStep) {
    Scratch s;
    ASSERT_TRUE(write_demo_files(s.path()));
    // An object file without instruments.
    DeviceModel bare = demo_model();
    bare.obj.kvo = 0;
    ASSERT_TRUE(wrf_cfg(s.file("bare.dt"), bare));
    std::ofstream(s.file("damaged.tp"), std::ios::binary) << "not a types file";
    using station::ErrorKind;
    struct Case {
        const char* what;
        std::vector<std::string> ports;
        std::string object, types;
        station::LoadStep step;
        ErrorKind kind;
        std::string message_part;
    } cases[] = {
        {"a port override",
         {"COM12=/dev/x"},
         "demo.dt",
         "pHtip.tp",
         station::LoadStep::Installation,
         ErrorKind::BadInput,
         "--port ждёт COMn=ПУТЬ"},
        {"missing types",
         {},
         "demo.dt",
         "none.tp",
         station::LoadStep::Types,
         ErrorKind::NotFound,
         ""},
        {"a file without types",
         {},
         "demo.dt",
         "damaged.tp",
         station::LoadStep::Types,
         ErrorKind::BadInput,
         "нет типов устройств"},
        {"missing object",
         {},
         "none.dt",
         "pHtip.tp",
         station::LoadStep::Object,
         ErrorKind::NotFound,
         ""},
        {"no instruments",
         {},
         "bare.dt",
         "pHtip.tp",
         station::LoadStep::Object,
         ErrorKind::NotFound,
         "в объекте нет приборов"},
    };
    for (const Case& c : cases) {
        station::ObjectRequest r;
        r.cwd = s.path();
        r.object_file = s.file(c.object);
        r.types_file = s.file(c.types);
        r.ports = c.ports;
        station::StationObject o;
        std::vector<station::LoadWarning> warnings;
        const auto failed = station::load_station_object(r, o, warnings);
        ASSERT_TRUE(failed) << c.what;
        EXPECT_EQ(failed->step, c.step) << c.what;
        EXPECT_EQ(failed->error.kind, c.kind) << c.what;
        EXPECT_FALSE(failed->error.message.empty()) << c.what;
        EXPECT_NE(failed->error.message.find(c.message_part), std::string::npos)
            << c.what << ": " << failed->error.message;
    }
}

}  // namespace
