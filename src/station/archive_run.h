// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What became of each instrument of an archive run, followed from the engine's events, and the
// one set of texts both front ends tell it with: the station's archive manager in its state
// line, kalvorctl on stderr.
#include <map>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "comm/engine_events.h"
#include "model/device_model.h"

namespace kalvor::station {

enum class ArchiveEnd {
    Received,     // the records are in the store, not saved (a single read: the operator saves)
    Saved,        // saved into the data folder (`file`)
    TooFew,       // fewer than two records: no file written
    Absent,       // the instrument has no archive
    Empty,        // the instrument reported 0 records
    NoAnswer,     // no count came after every try, or the stream met silence again and again
    Noisy,        // more than a hundred damaged records in a row: stopped
    CutOff,       // the stream broke off again and again without a good record between: stopped
    PortLost,     // the port went away while receiving
    Warning,      // the save went wrong: `warning` says how (and where the records went)
    NotReceived,  // the run ended before this instrument's turn
};

struct ArchiveOutcome {
    int slot = 0;
    ArchiveEnd end = ArchiveEnd::NotReceived;
    int records = 0;
    int bad = 0;  // records that failed (for a stopped read: how many in a row)
    std::string
        file;  // Saved: the file written; Noisy, CutOff, PortLost: today's file, not changed
    std::string warning;  // Warning: what the store's save said
    // The run did not end as it should for this instrument.
    bool failed() const;
};

// "Принять новые" without a history: the whole archive is read.
extern const char* const kNoHistoryText;
// "Принять всё" when a data folder is missing and was not made.
extern const char* const kNoFoldersText;

// The outcome as words: "сохранён data/pH1/1712.txt", "архив отсутствует", "нет ответа" ...
std::string outcome_text(const ArchiveOutcome& o);
// The archive manager's state line: "Прибор 4: архив пуст." (empty for a good end).
std::string outcome_sentence(const ArchiveOutcome& o);
// kalvorctl's line: "прибор 3 (Дозирование): записей 0, помех 0, нет ответа".
std::string outcome_line(const DeviceModel& m, const ArchiveOutcome& o);

// An archive run seen from the events: which instrument is being received, how each ended,
// whether the run is over. The store's save warnings reach it through `ArchiveQuestionsTap`.
class ArchiveRun {
  public:
    // A new run over `slots` (one instrument for a single read); `saving`: each archive is
    // saved into its data folder as it comes.
    void start(const std::vector<int>& slots, bool saving);
    // The engine's events, after the engine has changed the store.
    void on_event(const EngineEvent& e, const ArchiveStore& store, const DeviceModel& m);
    // A warning of the store's save (a folder not made, a file kept beside the object).
    void on_warning(const std::string& text) { warning_ = text; }
    // The run was stopped by the operator (the manager closed, a file loaded).
    void cancel();

    bool active() const { return active_; }
    bool saving() const { return saving_; }
    // The instrument being received (the first of the run before it starts).
    int focus() const { return focus_; }
    const std::vector<int>& slots() const { return slots_; }
    // The outcome of `slot` (NotReceived when it has none yet).
    ArchiveOutcome outcome(int slot) const;
    // The outcome told last, for the state line.
    const ArchiveOutcome* last() const { return last_slot_ ? &outcomes_.at(last_slot_) : nullptr; }
    // Counts the outcomes told so far: a front end that saw another count has news.
    int told() const { return told_; }
    // What the current instrument's records were asked again for, as words for a progress
    // line: " (повреждено 3, тишина 1, обрыв 2)"; empty while nothing was asked again.
    std::string troubles() const;

  private:
    void end(int slot, ArchiveEnd how, const ArchiveStore& store, const DeviceModel& m, int bad);
    void take_warning();

    std::vector<int> slots_;
    std::map<int, ArchiveOutcome> outcomes_;
    std::string warning_;
    int focus_ = 0;
    int last_slot_ = 0;
    int told_ = 0;
    int damaged_ = 0, silent_ = 0, cut_ = 0;  // the current instrument's records asked again
    bool active_ = false;
    bool saving_ = false;
};

}  // namespace kalvor::station
