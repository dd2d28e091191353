// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/settings_file.h"

#include "model/file_io.h"

namespace kalvor {

void apply_minimum_sizes(ProgramSettings& s) {
    // If either dimension is below 200, both are reset to the designed size: a main window of
    // height 150 and width 900 becomes 562 by 766.
    if (s.main.height < 200 || s.main.width < 200) {
        s.main.height = 562;
        s.main.width = 766;
    }
    if (s.chart.height < 200 || s.chart.width < 200) {
        s.chart.height = 462;
        s.chart.width = 638;
    }
    if (s.archive.height < 200 || s.archive.width < 200) {
        s.archive.height = 467;
        s.archive.width = 633;
    }
    // The graph window's minimum is its designed size 463 by 672, so any smaller graph size is
    // replaced whole.
    if (s.graph.height < 463 || s.graph.width < 672) {
        s.graph.height = 463;
        s.graph.width = 672;
    }
}

namespace {
template <typename F>
void each_number(ProgramSettings& s, F f) {
    // The file's order of numbers: the three geometries, flags, the graph geometry, the three
    // counters, six selectors and graphs. Decoding and encoding share this order, so the two
    // cannot drift apart.
    for (WindowGeometry* g : {&s.main, &s.chart, &s.archive}) {
        f(g->left);
        f(g->top);
        f(g->height);
        f(g->width);
    }
    f(s.flags);
    f(s.graph.left);
    f(s.graph.top);
    f(s.graph.height);
    f(s.graph.width);
    f(s.interval);
    f(s.records);
    f(s.autosave);
    for (auto& v : s.selectors) f(v);
    f(s.graphs);
}
}  // namespace

SettingsRead decode_settings(const uint8_t* data, std::size_t size) {
    SettingsRead out;
    ProgramSettings& s = out.settings;
    ByteReader r(data, size);
    std::string obj = r.text();
    // A field is assigned only when its read succeeds, so a file that ends early leaves that field
    // and the ones after it at their defaults.
    if (!r.failed()) s.objfile = obj;
    std::string tip = r.text();
    if (!r.failed()) s.tipfile = tip;
    each_number(s, [&](uint16_t& v) {
        uint16_t x = r.u16();
        if (!r.failed()) v = x;
    });
    if (r.failed())
        out.warnings.push_back(
            "Файл настроек программы неполон; недостающие значения взяты по умолчанию");
    // Applied after decoding, so zero or truncated geometry still gives usable window sizes.
    apply_minimum_sizes(s);
    return out;
}

Bytes encode_settings(const ProgramSettings& in) {
    // A copy, because each_number takes a non-const ProgramSettings even when it only reads.
    ProgramSettings s = in;
    ByteWriter w;
    w.text(s.objfile);
    w.text(s.tipfile);
    each_number(s, [&](uint16_t& v) { w.u16(v); });
    return w.take();
}

SettingsRead read_settings(const std::string& path) {
    // A missing file gives the defaults with no warning; an unreadable one gives the defaults plus
    // the read error as a warning.
    if (!file_exists(path)) {
        SettingsRead out;
        apply_minimum_sizes(out.settings);
        return out;
    }
    auto bytes = read_file(path);
    if (!bytes) {
        SettingsRead out;
        apply_minimum_sizes(out.settings);
        out.warnings.push_back(bytes.error());
        return out;
    }
    return decode_settings(bytes->data(), bytes->size());
}

Status write_settings(const std::string& path, const ProgramSettings& s) {
    return write_file_atomic(path, encode_settings(s));
}

}  // namespace kalvor
