// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/detect_run.h"

#include "comm/instrument_cmds.h"
#include "model/bounded_text.h"

namespace kalvor {

namespace {

// Keeps what BText<14> keeps of the name and drops trailing blanks; an all-blank name becomes
// empty, since find_last_not_of then gives npos and npos + 1 wraps to 0.
std::string name_of(std::string_view s) {
    std::string t = BText<14>(s).str();
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

}  // namespace

// The type must match exactly, but the names only after name_of, so "ABC  " and "ABC" count as one
// instrument.
bool same_instrument(const CompRow& before, const std::string& name, const std::string& type) {
    return before.type() == type && name_of(before.name()) == name_of(name);
}

// A first row below 1 becomes 1 and the count is capped at kSlots; when first then lies past last,
// as with no instruments, the run stays idle. Every slot is copied, not only first..last.
void DetectRun::start(const DeviceModel& m, int first) {
    first_ = first < 1 ? 1 : first;
    last_ = m.obj.kvo > kSlots ? kSlots : m.obj.kvo;
    for (int s = 1; s <= kSlots; ++s) {
        slots_[s] = m.slots[s];
        comp_[s] = m.comp[s];
        found_[s] = Found{};
    }
    rows_.clear();
    reads_.clear();
    watch_.stop();
    state_ = first_ <= last_ ? State::Detecting : State::Idle;
}

DetectRow* DetectRun::row(int r) {
    for (DetectRow& d : rows_)
        if (d.row == r) return &d;
    return nullptr;
}

DetectStep DetectRun::on_event(const EngineEvent& e) {
    if (state_ == State::Detecting) {
        const auto* f = std::get_if<ev::DetectFound>(&e);
        // Only answers inside the run's rows count, and the merge starts once the last row
        // answers, so a row that never answered keeps an empty Found.
        if (!f || f->slot < first_ || f->slot > last_) return DetectStep::None;
        found_[f->slot] = Found{true, f->name, f->type};
        if (f->slot < last_) return DetectStep::None;
        state_ = State::Merging;
        return DetectStep::Merge;
    }
    if (state_ != State::Reading) return DetectStep::None;
    const auto o = watch_.on_event(e);
    if (!o) return DetectStep::None;
    // The read at the front is the one post_next started the watch on, so this outcome belongs to
    // it.
    const auto [r, cmd] = reads_.front();
    reads_.pop_front();
    DetectRow* d = row(r);
    // A successful parameter read leaves the end the settings read set; a failed one keeps Read
    // but fills why, which detect_text shows as parameters missing.
    if (o->end == CommandEnd::Done) {
        if (cmd == kCmdSettingsRead) d->end = DetectEnd::Read;
    } else if (cmd == kCmdSettingsRead) {
        // Without its settings the instrument keeps the defaults; its parameters are not asked.
        d->why = outcome_text(*o);
        while (!reads_.empty() && reads_.front().first == r) reads_.pop_front();
    } else {
        d->why = outcome_text(*o);
    }
    // The engine polls before each further read (the reads ask for fresh tries in its command
    // table), so that none counts its tries on from the read before.
    return advance();
}

DetectStep DetectRun::advance() {
    if (!reads_.empty()) return DetectStep::Post;
    state_ = State::Idle;
    return DetectStep::Finished;
}

DetectStep DetectRun::merge(DeviceModel& m, bool connected) {
    if (state_ != State::Merging) return DetectStep::None;
    rows_.clear();
    reads_.clear();
    for (int r = first_; r <= last_; ++r) {
        DetectRow d{r, found_[r].name, found_[r].type, DetectEnd::Reset, {}};
        Tslot& sl = m.slots[r];
        // A kept row gets back the slot copied at start but keeps the readings the model holds
        // now, and cell 4 of its composition row returns to the copy as well.
        if (same_instrument(comp_[r], found_[r].name, found_[r].type)) {
            // The station's copy of this instrument stays, with its present readings.
            const auto val = sl.val;
            sl = slots_[r];
            sl.val = val;
            m.comp[r].cells[4] = comp_[r].cells[4];
            d.end = DetectEnd::Kept;
        } else {
            sl.name = m.comp[r].name();
            slot_defaults(m.types[findtip(m, r)], sl);
            // Only rows whose type is in the type file and that have a connection are queued,
            // settings first, so that a failed settings read can drop the parameter read behind
            // it.
            if (numtip(m, r) > kUsedTypes) {
                d.why = "типа нет в файле типов";
            } else if (!connected) {
                d.why = "соединение не установлено";
            } else {
                reads_.push_back({r, kCmdSettingsRead});
                reads_.push_back({r, kCmdParamRead});
            }
        }
        rows_.push_back(d);
    }
    // Reading is entered even with nothing queued; advance then ends the run at once with
    // Finished.
    state_ = State::Reading;
    return advance();
}

// Leaves the read at the front, which on_event pops when its outcome comes; reads_ must not be
// empty here.
std::pair<int, uint8_t> DetectRun::post_next() {
    const auto next = reads_.front();
    watch_.start(next.first, next.second);
    return next;
}

// One line per row, joined by newlines with none at the end; a kept row 3 named "ABC" of type "T1"
// reads "3 «ABC» T1: тот же прибор, настройка станции сохранена".
std::string detect_text(const std::vector<DetectRow>& rows) {
    std::string t;
    for (const DetectRow& d : rows) {
        if (!t.empty()) t += '\n';
        t += std::to_string(d.row) + " «" + name_of(d.name) + "» " + d.type + ": ";
        switch (d.end) {
            case DetectEnd::Kept:
                t += "тот же прибор, настройка станции сохранена";
                break;
            case DetectEnd::Read:
                t += d.why.empty()
                         ? "настройка и параметры прочитаны из прибора"
                         : "настройка прочитана из прибора, параметры нет (" + d.why + ")";
                break;
            case DetectEnd::Reset:
                t += "начальные данные типа (" + d.why + ")";
                break;
        }
    }
    return t;
}

}  // namespace kalvor
