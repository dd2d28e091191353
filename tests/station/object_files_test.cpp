// SPDX-License-Identifier: GPL-3.0-or-later
// The object and its files in the station core, as an operator meets them without windows:
// the program settings name the object and types, the object is read, chosen, saved, saved
// under another name and created; failures carry a kind and leave the files as they were.
#include "station/object_files.h"

#include <sys/stat.h>

#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/types_file.h"
#include "station_fixture.h"

using namespace kalvor;
using namespace stationtest;
using station::ErrorKind;
using station::ObjectEvent;

namespace {

// What the front end would hear.
struct Heard : station::ObjectListener {
    std::vector<ObjectEvent> events;
    std::vector<std::string> warnings;
    std::vector<station::StationError> failures;
    void on_object(ObjectEvent e) override { events.push_back(e); }
    void on_warning(const std::string& file, const std::string& text) override {
        warnings.push_back(file + ": " + text);
    }
    void on_failure(const station::StationError& e) override { failures.push_back(e); }
};

struct ObjectStory : ::testing::Test {
    Scratch dir;
    DeviceModel model;
    station::ObjectFiles files{model, dir.path()};
    Heard heard;

    void SetUp() override {
        files.set_listener(&heard);
        DeviceModel demo = demo_model();
        ASSERT_TRUE(wrf_tip(dir.file("pHtip.tp"), demo).ok());
        ASSERT_TRUE(wrf_cfg(dir.file("demo.dt"), demo).ok());
        ProgramSettings s;
        s.objfile = dir.file("demo.dt");
        s.tipfile = dir.file("pHtip.tp");
        ASSERT_TRUE(write_settings(dir.file(kSettingsFileName), s).ok());
    }
};

TEST_F(ObjectStory, SettingsNameTheFilesAndTheObjectReadsAndSavesByteForByte) {
    const ProgramSettings s = files.read_program_settings();
    EXPECT_EQ(files.objfile(), dir.file("demo.dt"));
    EXPECT_EQ(s.tipfile, dir.file("pHtip.tp"));
    EXPECT_TRUE(files.pod_reload());
    ASSERT_FALSE(files.read_types());
    ASSERT_TRUE(files.object_file_exists());
    ASSERT_FALSE(files.read_back());
    EXPECT_EQ(model.obj.kvo, 4);
    const std::string before = bytes_of(dir.file("demo.dt"));
    ASSERT_FALSE(files.save());
    EXPECT_EQ(bytes_of(dir.file("demo.dt")), before);
    EXPECT_FALSE(files.pod_reload());  // a read back after a save keeps the picture
    EXPECT_EQ(heard.events, (std::vector<ObjectEvent>{ObjectEvent::Loaded, ObjectEvent::AboutToSave,
                                                      ObjectEvent::Saved}));
    // The program settings name what is in use, the rest as the front end keeps it.
    ProgramSettings kept = s;
    kept.objfile = "elsewhere.dt";
    ASSERT_FALSE(files.write_program_settings(kept));
    EXPECT_EQ(read_settings(dir.file(kSettingsFileName)).settings.objfile, dir.file("demo.dt"));
    EXPECT_TRUE(heard.failures.empty());
}

TEST_F(ObjectStory, ChoosingSavingAsAndCreating) {
    files.read_program_settings();
    ASSERT_FALSE(files.read_types());
    ASSERT_FALSE(files.read_back());
    // "Сохранить как": the new name (".dt" added) becomes the file in use.
    model.obj.name = "Копия";
    ASSERT_FALSE(files.save_as(dir.file("copy")));
    EXPECT_EQ(files.objfile(), dir.file("copy.dt"));
    // "Выбрать": the other file is read.
    model.obj.name = "";
    ASSERT_FALSE(files.open(dir.file("copy.dt")));
    EXPECT_EQ(model.obj.name, "Копия");
    EXPECT_TRUE(files.pod_reload());
    // "Создать": defaults in the model, nothing written.
    const std::string before = bytes_of(dir.file("copy.dt"));
    heard.events.clear();
    files.create();
    EXPECT_EQ(heard.events, std::vector<ObjectEvent>{ObjectEvent::Created});
    EXPECT_EQ(bytes_of(dir.file("copy.dt")), before);
}

// Failures carry their kind: the caller decides by it, the listener shows the message once.
TEST_F(ObjectStory, FailuresHaveAKindAndLoseNothing) {
    files.read_program_settings();
    ASSERT_FALSE(files.read_types());
    ASSERT_FALSE(files.read_back());

    auto err = files.open(dir.file("missing.dt"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, ErrorKind::NotFound);
    EXPECT_EQ(heard.events.back(), ObjectEvent::NotLoaded);

    const std::string damaged = dir.file("damaged.dt");
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "not an object";
    }
    err = files.open(damaged);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, ErrorKind::BadInput);
    EXPECT_EQ(bytes_of(damaged), "not an object");

    // A save that cannot be written (a FIFO in the file's place) leaves it alone, and save as
    // keeps the object on the file it was.
    ASSERT_FALSE(files.open(dir.file("demo.dt")));
    const std::string fifo = dir.file("fifo.dt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    err = files.save_as(fifo);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, ErrorKind::Io);
    EXPECT_EQ(files.objfile(), dir.file("demo.dt"));
    EXPECT_EQ(heard.failures.size(), 3u);
    EXPECT_EQ(heard.failures.back().message, err->message);

    // No types file: nothing to show.
    files.set_types_file(dir.file("none.tp"));
    err = files.read_types();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, ErrorKind::NotFound);
}

}  // namespace
