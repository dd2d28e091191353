// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_dump.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kalvor::cli {

using nlohmann::json;

// NaN and infinities are not JSON numbers, so they go out as the strings "NaN", "+Inf" and "-Inf".
// Other values go out as a double that prints like the float's shortest form.
json float_json(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
    char buf[32];
    // to_chars gives the shortest text that reads back to the same float. 0.1f widened straight to
    // double would print as 0.100000001490116…, but here it becomes "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    // The text was just written by to_chars, so it parses. The double 0.1 parsed from it dumps as
    // 0.1.
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Types are numbered from 1 to ntypes, and each entry's "number" is that index. The other counts
// are also walked 1..n.
json types_json(const DeviceModel& m) {
    json out;
    out["ntypes"] = m.ntypes;
    json list = json::array();
    for (int i = 1; i <= m.ntypes; ++i) {
        const Ttip& t = m.types[i];
        json jt;
        jt["number"] = i;
        jt["name"] = t.name;
        jt["nsens"] = t.nsens;
        jt["nvis"] = t.nvis;
        jt["npar"] = t.npar;
        jt["ndis"] = t.ndis;
        jt["ncom"] = t.ncom;
        json params = json::array();
        // Row 1 of par holds each parameter's name, row 2 its type and row 3 its value. Column k
        // is the parameter number.
        for (int k = 1; k <= t.npar; ++k)
            params.push_back({{"name", t.par[1][k].str()},
                              {"type", t.par[2][k].str()},
                              {"value", t.par[3][k].str()}});
        jt["params"] = params;
        json sensors = json::array();
        for (int j = 1; j <= t.nsens; ++j) {
            json row = json::object();
            // Sensor columns are numbered from 1, but kSensColumnNames is zero-based, hence c - 1.
            for (int c = 1; c <= kSensCols; ++c) row[kSensColumnNames[c - 1]] = t.sens[c][j].str();
            sensors.push_back(row);
        }
        jt["sensors"] = sensors;
        json dis = json::array();
        for (int k = 1; k <= t.ndis; ++k) dis.push_back(t.dis[k].str());
        jt["discretes"] = dis;
        json com = json::array();
        for (int k = 1; k <= t.ncom; ++k) com.push_back(t.com[k].str());
        jt["comment"] = com;
        list.push_back(jt);
    }
    out["types"] = list;
    return out;
}

// The sensor and parameter counts come from the section type that findtip picks. type_number
// reports numtip separately.
json slot_json(const DeviceModel& m, int s) {
    const Tslot& sl = m.slots[s];
    const int t = findtip(m, s);
    const Ttip& tp = m.types[t];
    json js;
    js["slot"] = s;
    js["name"] = sl.name.str();
    js["type_number"] = numtip(m, s);
    js["section_type"] = t;
    js["pan_x"] = sl.pan_x;
    js["pan_y"] = sl.pan_y;
    js["data_dir"] = sl.data_dir.str();
    js["poll"] = sl.poll;
    json sensors = json::array();
    // Each list stops at the smaller of the type's count and the slot's array size, kSensors or
    // kParams. A type declaring more sensors than the slot holds lists only the first kSensors.
    for (int j = 1; j <= tp.nsens && j <= kSensors; ++j) {
        json clb = json::array();
        // Every sensor gets kCalPoints pairs [clb[1][p][j], clb[2][p][j]], whatever its type.
        for (int p = 1; p <= kCalPoints; ++p)
            clb.push_back({sl.clb[1][p][j].str(), sl.clb[2][p][j].str()});
        sensors.push_back({{"sname", sl.sname[j].str()},
                           {"ssym", sl.ssym[j].str()},
                           {"dec", sl.dec[j]},
                           {"por1", float_json(sl.por1[j])},
                           {"por2", float_json(sl.por2[j])},
                           {"por3", float_json(sl.por3[j])},
                           {"a0", float_json(sl.a0[j])},
                           {"inv_a1", float_json(sl.inv_a1[j])},
                           {"a2x1e4", float_json(sl.a2x1e4[j])},
                           {"flt", sl.flt[j]},
                           {"signame", sl.signame[j].str()},
                           {"por_min", float_json(sl.por_min[j])},
                           {"por_max", float_json(sl.por_max[j])},
                           {"gr_min", float_json(sl.gr_min[j])},
                           {"gr_max", float_json(sl.gr_max[j])},
                           {"gr_del", float_json(sl.gr_del[j])},
                           {"clb", clb}});
    }
    js["sensors"] = sensors;
    json par = json::array();
    for (int k = 1; k <= tp.npar && k <= kParams; ++k) par.push_back(sl.parval[k].str());
    js["parval"] = par;
    return js;
}

json object_json(const DeviceModel& m) {
    json out;
    out["name"] = m.obj.name;
    out["com"] = m.obj.com;
    out["speed"] = m.obj.speed;
    out["modem_init"] = m.obj.modem_init;
    out["phone"] = m.obj.phone;
    out["dial"] = m.obj.dial;
    out["devices"] = m.obj.kvo;
    out["picture"] = m.obj.podfile;
    json rows = json::array();
    for (int s = 1; s <= m.obj.kvo; ++s) {
        const CompRow& r = m.comp[s];
        // Only cell 0 has an English key. The other cells keep the composition table's Russian
        // column headings as keys.
        rows.push_back({{"number", r.cells[0]},
                        {"Имя", r.cells[1]},
                        {"Тип", r.cells[2]},
                        {"Опрос", r.cells[3]},
                        {"Каталог для данных", r.cells[4]}});
    }
    out["composition"] = rows;
    json slots = json::array();
    for (int s = 1; s <= m.obj.kvo; ++s) slots.push_back(slot_json(m, s));
    out["slots"] = slots;
    return out;
}

namespace {
// left and top go through coord, while height and width are copied as they are.
json geometry(const WindowGeometry& g) {
    return {
        {"left", coord(g.left)}, {"top", coord(g.top)}, {"height", g.height}, {"width", g.width}};
}
}  // namespace

json settings_json(const ProgramSettings& s) {
    json out;
    out["objfile"] = s.objfile;
    out["tipfile"] = s.tipfile;
    out["main"] = geometry(s.main);
    out["archive_chart"] = geometry(s.chart);
    out["archive_manager"] = geometry(s.archive);
    out["view_flags"] = s.flags;
    out["current_graph"] = geometry(s.graph);
    out["interval"] = s.interval;
    out["records"] = s.records;
    out["autosave"] = s.autosave;
    out["selectors"] = s.selectors;
    out["graphs"] = s.graphs;
    return out;
}

}  // namespace kalvor::cli
