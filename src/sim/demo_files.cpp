// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/demo_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "model/known_types.h"
#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/types_file.h"

namespace kalvor {

namespace {

Ttip generic_type() {
    Ttip t;
    // Three sensors, of which the type shows the first two.
    t.name = "m-pH4";
    t.nsens = 3;
    t.nvis = 2;
    const char* sens[3][kSensCols] = {
        {"Кислотность", "pH", "2", "2.00", "7.00", "12.00", "0.00", "1.00", "0.00", "3", "6.50",
         "8.50", "0.00", "14.00", "2.00"},
        {"Температура", "T°C", "1", "0.00", "25.00", "90.00", "0.00", "1.00", "0.00", "3", "10.00",
         "40.00", "0.00", "100.00", "20.00"},
        {"Напряжение", "U,мВ", "0", "-500", "0", "500", "0.00", "1.00", "0.00", "1", "-400", "400",
         "-500", "500", "100"},
    };
    // Row j - 1 of the table goes to sensor j, cell c - 1 to column c: both indices of t.sens run
    // from 1.
    for (int j = 1; j <= 3; ++j)
        for (int c = 1; c <= kSensCols; ++c) t.sens[c][j] = sens[j - 1][c - 1];
    // Each parameter is its name, its wire type text and its value; by sim_param_size these types
    // take 1 + 2 + 4 + 4 + 1 = 12 bytes.
    const char* par[5][3] = {
        {"Адрес прибора", "BYTE", "4"}, {"Период опроса, с", "INTEGER", "10"},
        {"Уставка pH", "REAL", "7.25"}, {"Гистерезис", "REAL", "0.10"},
        {"Яркость", "BYTE", "5"},
    };
    t.npar = 5;
    for (int k = 1; k <= 5; ++k)
        for (int c = 1; c <= 3; ++c) t.par[c][k] = par[k - 1][c - 1];
    // The discrete texts and comment lines are indexed from 1, their counts set beside them.
    t.ndis = 3;
    t.dis[1] = "Насос включён";
    t.dis[2] = "Авария датчика";
    t.dis[3] = "Уровень ниже нормы";
    t.ncom = 2;
    t.com[1] = "Универсальный прибор: pH, температура, напряжение";
    t.com[2] = "Показываются первые два сигнала";
    return t;
}

}  // namespace

void make_demo_types(DeviceModel& m) {
    make_known_types(m);
    // The generic type goes to index 4 and the count is set to 4, whatever count make_known_types
    // left.
    m.types[4] = generic_type();
    m.ntypes = 4;
}

void make_demo_object(DeviceModel& m, int instruments) {
    // The object is reset first, so a model used before keeps none of its old properties.
    m.obj = ObjectProps{};
    m.obj.name = "Водоподготовка, цех 2";
    m.obj.com = 1;
    m.obj.speed = 3;
    m.obj.dial = 1;
    m.obj.modem_init = "ATZ";
    m.obj.kvo = 4;
    m.obj.podfile = kDemoPictureFile;
    // Each row gives the five cells of one instrument's line in the object.
    const char* rows[4][5] = {
        {"1", "Ввод воды", "PM-330", "1", "data/pH1/"},
        {"2", "Отстойник", "PM-310", "1", "data/pH2/"},
        {"3", "Дозирование", "PM-320", "1", "data/pH3/"},
        {"4", "Сброс", "m-pH4", "1", "c:\\Kalvor\\data\\pH4\\"},
    };
    // A larger line repeats the four instruments' types, each with a name and data folder of
    // its own.
    m.obj.kvo = static_cast<uint16_t>(std::clamp(instruments, 1, kSlots));
    for (int s = 1; s <= m.obj.kvo; ++s) {
        // Slots beyond four take the rows again in order: slot 6 takes row 2, type "PM-310".
        for (int c = 0; c < 5; ++c) m.comp[s].cells[c] = rows[(s - 1) % 4][c];
        // Past four, the number, name and folder become the slot's own: slot 6 gets "6", "Точка 6"
        // and "data/pH6/".
        if (s > 4) {
            m.comp[s].cells[0] = std::to_string(s);
            m.comp[s].cells[1] = "Точка " + std::to_string(s);
            m.comp[s].cells[4] = "data/pH" + std::to_string(s) + "/";
        }
        // Each slot's data folder is read back from the cells just set.
        m.slots[s].data_dir = m.comp[s].data_dir();
        m.slots[s].poll = 1;
        // Panels stand three to a row, 190 apart across and 250 down: slot 5 is in column 1, row
        // 1, at (210, 310).
        m.slots[s].pan_x = 20 + 190 * ((s - 1) % 3);
        m.slots[s].pan_y = 60 + 250 * ((s - 1) / 3);
    }
    nach_zap(m, 1);
    // A calibrated first instrument, so that files carry more than the defaults.
    m.slots[1].clb[1][1][1] = "4.01";
    m.slots[1].clb[2][1][1] = "1520";
    m.slots[1].clb[1][2][1] = "6.86";
    m.slots[1].clb[2][2][1] = "2010";
    m.slots[1].clb[1][3][1] = "9.18";
    m.slots[1].clb[2][3][1] = "2405";
}

ProgramSettings demo_program_settings() {
    ProgramSettings s;
    s.objfile = kDemoObjectFile;
    s.tipfile = kDemoTypesFile;
    s.interval = 1;
    s.records = 1000;
    s.autosave = 5;
    // Two of the six selectors are left with kNoSelection.
    s.selectors = {0, 1, 2, 3, kNoSelection, kNoSelection};
    s.graphs = 3;
    s.flags = kFlagChartDate | kFlagChartTime | kFlagGraphTime;
    apply_minimum_sizes(s);
    return s;
}

Status write_demo_files(const std::string& dir, int instruments, int speed) {
    ::mkdir(dir.c_str(), 0755);
    // The instruments' data folders are offered for creation when first needed; their
    // parents are made here, since a folder is created one level at a time.
    const std::string root = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    ::mkdir((root + "data").c_str(), 0755);
    ::mkdir((root + "Kalvor").c_str(), 0755);
    ::mkdir((root + "Kalvor/data").c_str(), 0755);
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m, instruments);
    // A speed outside 0..3 leaves the demo's index 3.
    if (speed >= 0 && speed <= 3) m.obj.speed = static_cast<uint8_t>(speed);
    // Exactly one slash joins folder and file name; an empty dir puts the files in the current
    // directory.
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // Writing stops at the first failure; the settings file, which names the other two, is written
    // last.
    if (auto st = wrf_tip(base + kDemoTypesFile, m); !st) return st;
    if (auto st = wrf_cfg(base + kDemoObjectFile, m); !st) return st;
    return write_settings(base + kSettingsFileName, demo_program_settings());
}

}  // namespace kalvor
