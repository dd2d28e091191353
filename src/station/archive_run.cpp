// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/archive_run.h"

#include <type_traits>
#include <variant>

#include "model/file_io.h"

namespace kalvor::station {

const char* const kNoHistoryText = "Истории нет: принимается весь архив";
const char* const kNoFoldersText = "Архивы не приняты: нет каталогов для данных.";

// Received, Saved, TooFew, Absent and Empty are normal ends; NoAnswer, Noisy, CutOff, PortLost,
// Warning and NotReceived fall to the default and count as failed.
bool ArchiveOutcome::failed() const {
    switch (end) {
        case ArchiveEnd::Received:
        case ArchiveEnd::Saved:
        case ArchiveEnd::TooFew:
        case ArchiveEnd::Absent:
        case ArchiveEnd::Empty:
            return false;
        default:
            return true;
    }
}

std::string outcome_text(const ArchiveOutcome& o) {
    switch (o.end) {
        case ArchiveEnd::Received:
            return "принят";
        case ArchiveEnd::Saved:
            return "сохранён " + o.file;
        case ArchiveEnd::TooFew:
            return "записей меньше двух, файл не записан";
        case ArchiveEnd::Absent:
            return "архив отсутствует";
        case ArchiveEnd::Empty:
            return "архив пуст";
        case ArchiveEnd::NoAnswer:
            // For NoAnswer, bad holds the number of tries in a row; zero gives the short text.
            if (o.bad > 0) return "нет ответа (запрошено " + std::to_string(o.bad) + " раз подряд)";
            return "нет ответа";
        case ArchiveEnd::Noisy:
            return "слишком много повреждённых записей (" + std::to_string(o.bad) +
                   "), приём остановлен";
        case ArchiveEnd::CutOff:
            return "поток записей обрывается (" + std::to_string(o.bad) +
                   " раз подряд), приём остановлен";
        case ArchiveEnd::PortLost:
            return "порт потерян, приём остановлен";
        case ArchiveEnd::Warning:
            return o.warning;
        case ArchiveEnd::NotReceived:
            return "не принят";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string outcome_sentence(const ArchiveOutcome& o) {
    // Received, Saved, TooFew, Warning and NotReceived take the default and give an empty
    // sentence.
    switch (o.end) {
        case ArchiveEnd::Absent:
        case ArchiveEnd::Empty:
        case ArchiveEnd::NoAnswer:
            return "Прибор " + std::to_string(o.slot) + ": " + outcome_text(o) + ".";
        case ArchiveEnd::Noisy:
        case ArchiveEnd::CutOff:
        case ArchiveEnd::PortLost: {
            std::string t = "Прибор " + std::to_string(o.slot) + ": " + outcome_text(o) + ".";
            // file is set for these ends only by end(), and only when today's file exists.
            if (!o.file.empty()) t += " Файл " + o.file + " не изменён.";
            return t;
        }
        default:
            return {};
    }
}

std::string outcome_line(const DeviceModel& m, const ArchiveOutcome& o) {
    // The slot number indexes m.slots directly; a slot outside 1..kSlots gives an empty name
    // between the parentheses.
    const std::string name = o.slot >= 1 && o.slot <= kSlots ? m.slots[o.slot].name.str() : "";
    return "прибор " + std::to_string(o.slot) + " (" + name + "): записей " +
           std::to_string(o.records) + ", помех " + std::to_string(o.bad) + ", " + outcome_text(o);
}

std::string ArchiveRun::troubles() const {
    // Empty while all three counts are zero, so a progress line shows nothing extra.
    if (damaged_ + silent_ + cut_ == 0) return {};
    return " (повреждено " + std::to_string(damaged_) + ", тишина " + std::to_string(silent_) +
           ", обрыв " + std::to_string(cut_) + ")";
}

// told_ is not reset here, so the count keeps rising across runs and a front end comparing counts
// still sees news after a restart.
void ArchiveRun::start(const std::vector<int>& slots, bool saving) {
    slots_ = slots;
    damaged_ = silent_ = cut_ = 0;
    outcomes_.clear();
    warning_.clear();
    focus_ = slots.empty() ? 0 : slots.front();
    last_slot_ = 0;
    active_ = !slots.empty();
    saving_ = saving;
}

// Outcomes, focus and the last slot stay, so outcome() and last() still answer after a cancel;
// only a pending warning is dropped.
void ArchiveRun::cancel() {
    active_ = false;
    warning_.clear();
}

// A slot with no entry gets a fresh NotReceived outcome; the map is not changed.
ArchiveOutcome ArchiveRun::outcome(int slot) const {
    auto it = outcomes_.find(slot);
    if (it != outcomes_.end()) return it->second;
    ArchiveOutcome o;
    o.slot = slot;
    return o;
}

void ArchiveRun::end(int slot, ArchiveEnd how, const ArchiveStore& store, const DeviceModel& m,
                     int bad) {
    // operator[] creates the entry or overwrites an earlier outcome of the slot.
    ArchiveOutcome& o = outcomes_[slot];
    o.slot = slot;
    o.end = how;
    // Absent and Empty report 0 records whatever the store holds; other ends take the store's line
    // count.
    o.records = how == ArchiveEnd::Absent || how == ArchiveEnd::Empty ? 0 : store.line_count;
    o.bad = bad;
    // The file is cleared first, so a later end of the same slot never keeps an old path.
    o.file.clear();
    // A stopped transfer leaves today's file of the instrument as it was: say so.
    const bool stopped =
        how == ArchiveEnd::Noisy || how == ArchiveEnd::CutOff || how == ArchiveEnd::PortLost;
    if (stopped && slot >= 1 && slot <= kSlots) {
        const std::string today = archive_path(store, m.slots[slot], store.default_name);
        if (file_exists(today)) o.file = today;
    }
    // Advancing last_slot_ and told_ is what lets a front end notice the new outcome.
    last_slot_ = slot;
    ++told_;
}

// A warning of the automatic save belongs to the instrument whose save it was: it is taken when
// the run moves on or ends.
void ArchiveRun::take_warning() {
    // With no warning, or before any instrument has the focus, there is nothing to attach.
    if (warning_.empty() || focus_ == 0) return;
    // This overwrites the focused slot's outcome, so an instrument first told Saved is shown as
    // Warning.
    ArchiveOutcome& o = outcomes_[focus_];
    o.slot = focus_;
    o.end = ArchiveEnd::Warning;
    o.warning = warning_;
    warning_.clear();
    last_slot_ = focus_;
    ++told_;
}

void ArchiveRun::on_event(const EngineEvent& e, const ArchiveStore& store, const DeviceModel& m) {
    // Events after the run ended or was cancelled change nothing.
    if (!active_) return;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ev::ArchiveFinished>) {
                // An instrument already told as failed keeps its outcome.
                if (outcomes_.count(x.slot) && outcome(x.slot).failed()) return;
                // Without saving this is a single read: the run ends with the first finished
                // archive.
                if (!saving_) {
                    end(x.slot, ArchiveEnd::Received, store, m, store.bad);
                    active_ = false;
                } else if (store.line_count < 2) {
                    end(x.slot, ArchiveEnd::TooFew, store, m, store.bad);
                } else {
                    end(x.slot, ArchiveEnd::Saved, store, m, store.bad);
                    // Set after end(), which clears file, so a Saved outcome keeps its path.
                    outcomes_[x.slot].file =
                        archive_path(store, m.slots[x.slot], store.default_name);
                }
            } else if constexpr (std::is_same_v<T, ev::ArchiveAbsent>) {
                end(x.slot, ArchiveEnd::Absent, store, m, 0);
            } else if constexpr (std::is_same_v<T, ev::ArchiveEmpty>) {
                end(x.slot, ArchiveEnd::Empty, store, m, 0);
            } else if constexpr (std::is_same_v<T, ev::ArchiveStopped>) {
                // Silence, and Damaged without the noisy flag, stay NoAnswer; only noisy damage
                // becomes Noisy, and CutOff becomes CutOff.
                ArchiveEnd how = ArchiveEnd::NoAnswer;
                if (x.why == ev::ArchiveTrouble::Damaged && x.noisy) how = ArchiveEnd::Noisy;
                if (x.why == ev::ArchiveTrouble::CutOff) how = ArchiveEnd::CutOff;
                end(x.slot, how, store, m, x.bad);
            } else if constexpr (std::is_same_v<T, ev::ArchiveRetry>) {
                // A retry only counts toward troubles(); it tells no outcome.
                switch (x.trouble) {
                    case ev::ArchiveTrouble::Damaged:
                        ++damaged_;
                        break;
                    case ev::ArchiveTrouble::Silence:
                        ++silent_;
                        break;
                    case ev::ArchiveTrouble::CutOff:
                        ++cut_;
                        break;
                }
            } else if constexpr (std::is_same_v<T, ev::PortLost>) {
                // The loss is charged to the instrument in focus and ends the run; its count is
                // the store's bad records.
                end(focus_, ArchiveEnd::PortLost, store, m, store.bad);
                active_ = false;
            } else if constexpr (std::is_same_v<T, ev::ArchiveSelected>) {
                // A pending warning goes to the previous instrument before the focus moves, and
                // the retry counts start again for the next one.
                take_warning();
                focus_ = x.slot;
                damaged_ = silent_ = cut_ = 0;
            } else if constexpr (std::is_same_v<T, ev::ArchiveRunEnded>) {
                // A warning from the last instrument's save is attached before the run closes.
                take_warning();
                active_ = false;
            }
        },
        e);
}

}  // namespace kalvor::station
