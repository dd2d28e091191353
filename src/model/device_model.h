// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory picture of one object: the device types, the composition table, the object's
// properties and the 15 device slots. Plain data, numbered from 1 as the domain numbers it.
#include <cstdint>
#include <string>

#include "model/bounded_text.h"
#include "model/one_based.h"

namespace kalvor {

constexpr int kSlots = 15;         // device slots and composition rows
constexpr int kTypeRecords = 100;  // type records in memory
constexpr int kUsedTypes = 15;     // type records ever filled or looked up
constexpr int kSensors = 8;
constexpr int kVisual = 8;
constexpr int kParams = 30;
constexpr int kDiscretes = 32;
constexpr int kComments = 30;
constexpr int kCalPoints = 5;
constexpr int kSensCols = 15;  // columns of the type's sensor table
constexpr int kNoType = 16;    // numtip's answer when no type matches

// Column headings of the type's sensor table, in order (columns 1..15).
extern const char* const kSensColumnNames[kSensCols];

// Device type.
struct Ttip {
    std::string name;  // unbounded; the composition's "Тип" cell names a type by this exact text
    uint16_t nsens = 0;
    uint16_t nvis = 0;
    uint16_t npar = 0;
    uint16_t ndis = 0;
    uint16_t ncom = 0;
    OneBased<OneBased<BText<40>, kParams>, 3> par;  // par[1][k] name, [2][k] type, [3][k] value
    OneBased<OneBased<BText<15>, kSensors>, kSensCols> sens;  // sens[c][j]
    OneBased<BText<50>, kDiscretes> dis;
    OneBased<BText<100>, kComments> com;

    bool operator==(const Ttip&) const = default;
};

// Bytes a parameter of the given type text takes in the instrument's parameter block.
int param_size(std::string_view type_text);

// Device slot: one instrument position.
struct Tslot {
    OneBased<float, kSensors> val;
    BText<14> name;
    OneBased<BText<14>, kSensors> sname;
    OneBased<BText<14>, kSensors> ssym;
    OneBased<uint8_t, kSensors> dec;
    OneBased<float, kSensors> por1, por2, por3;
    OneBased<float, kSensors> a0, inv_a1, a2x1e4;
    OneBased<uint8_t, kSensors> flt;
    OneBased<BText<10>, kParams> parval;
    OneBased<OneBased<OneBased<BText<8>, kSensors>, kCalPoints>, 2> clb;  // clb[c][p][j]
    int32_t pan_x = 0;
    int32_t pan_y = 0;
    OneBased<BText<30>, kSensors> signame;
    OneBased<float, kSensors> por_min, por_max;
    OneBased<float, kSensors> gr_min, gr_max, gr_del;
    BText<40> data_dir;
    uint8_t poll = 0;
};

// One composition row: number, "Имя", "Тип", "Опрос", "Каталог для данных".
struct CompRow {
    // The initializer works around a clang 14 crash on value-initialized arrays of rows; the
    // fuzz and sanitizer builds use clang.
    std::string cells[5] = {};
    const std::string& number() const { return cells[0]; }
    const std::string& name() const { return cells[1]; }
    const std::string& type() const { return cells[2]; }
    const std::string& poll() const { return cells[3]; }
    const std::string& data_dir() const { return cells[4]; }
    bool operator==(const CompRow&) const = default;
};

// Object properties besides the composition table.
struct ObjectProps {
    std::string name;
    uint16_t com = 1;    // COM port number 1..9
    uint16_t speed = 2;  // 0 = 4800, 1 = 9600, 2 = 19200, 3 = 115200
    std::string modem_init;
    std::string phone;    // empty for a direct line
    uint16_t dial = 0;    // 0 pulse, 1 tone
    uint16_t kvo = 0;     // number of devices N, 0..15
    std::string podfile;  // background picture file
    bool operator==(const ObjectProps&) const = default;
};

struct DeviceModel {
    OneBased<Ttip, kTypeRecords> types;
    uint16_t ntypes = 0;
    ObjectProps obj;
    OneBased<CompRow, kSlots> comp;
    OneBased<Tslot, kSlots> slots;

    DeviceModel();  // the start-up state: slots zero except name = slot number
};

// Type lookups: compare the slot's composition "Тип" cell with the type names exactly.
int numtip(const DeviceModel& m, int slot);   // 1..16, 16 = no type
int findtip(const DeviceModel& m, int slot);  // 1..15, 15 when none is equal

// Fills slots first..N with the defaults of their types.
void nach_zap(DeviceModel& m, int first);
// The defaults of type `t` into one slot: its sensor fields and parameter values.
void slot_defaults(const Ttip& t, Tslot& sl);

// Numeric and integer value of a table text; "." is the decimal point, blanks around the
// number are ignored, and a text that is not a number gives 0.
float text_to_float(std::string_view text);
int text_to_int(std::string_view text);

// Instrument models known by name.
enum class Model { None, PM310, PM320, PM330, Generic };
Model model_of(std::string_view type_name);

}  // namespace kalvor
