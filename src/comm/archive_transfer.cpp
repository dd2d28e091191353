// SPDX-License-Identifier: GPL-3.0-or-later
// The archive read in the command engine: the record count first, then a stream of bare
// records, each checked by its block sum and handed to the archive store as one line.
#include <algorithm>
#include <cmath>

#include "comm/command_engine.h"
#include "comm/frame.h"

namespace kalvor {

void Engine::set_archive(ArchiveStore* store, ArchiveWindows* windows) {
    archive_ = store;
    archive_windows_ = windows ? windows : &no_archive_windows_;
}

namespace {
// Tries of the count request before an instrument is given up.
constexpr int kCountTries = 5;
// Records asked for again in a row, without a good one between, before a read is stopped.
constexpr int kArchiveFailuresInRow = 100;

// Per cent of the reported records received so far, 0..100.
int received_percent(const ArchiveStore& st) {
    if (st.total == 0) return 0;
    const long done = std::clamp<long>(st.next - 1, 0, st.total);
    return static_cast<int>(std::lround(100.0 * done / st.total));
}
}  // namespace

void Engine::archive_clear() {
    if (!archive_) return;
    arclear(*archive_);
    emit(ev::ArchiveGauges{0, 0});
    emit(ev::ArchiveLinesChanged{});
}

void Engine::set_history(ArchiveHistory* history) {
    history_ = history;
}

void Engine::start_archive_read(int slot, bool new_only) {
    archive_new_ = new_only;
    count_tries_ = 0;
    arc_row_ = 0;
    partial_dropped_ = false;
    first_minute_.reset();
    arc_last_minute_.reset();
    arc_suspect_.clear();
    arc_numbered_ = false;
    archive_clear();
    post(slot, kCmdArchiveRead);
}

void Engine::start_archive_run(const std::vector<int>& slots, bool new_only) {
    if (slots.empty()) return;
    archive_queue_.assign(slots.begin() + 1, slots.end());
    start_archive_read(slots.front(), new_only);
}

HistoryInstrument Engine::history_key(int slot) const {
    return HistoryInstrument{slot, m_.slots[slot].data_dir.str()};
}

void Engine::history_failed(const std::string& why) {
    if (history_told_) return;
    history_told_ = true;
    emit(ev::FileError{why + ". Архив принимается и сохраняется в файлы как обычно."});
}

void Engine::history_flush() {
    if (!history_) return;
    if (auto st = history_->flush(); !st) history_failed(st.error());
}

void Engine::history_start(int slot) {
    ArchiveStore& st = *archive_;
    first_minute_.reset();
    if (!archive_new_ || !history_) return;
    auto last = history_->resume_point(history_key(slot));
    if (!last) {
        history_failed(last.error());
        return;
    }
    if (!*last || (*last)->record < 1 || (*last)->record > st.total) return;
    st.next = (*last)->record;
    first_minute_ = (*last)->minute;
}

bool Engine::history_check_first(int64_t minute) {
    if (!first_minute_) return true;
    const bool same = *first_minute_ == minute;
    first_minute_.reset();
    if (same) return true;
    // Not the record the history ends with: stop the stream as after a damaged record and
    // ask again from record 1 once the line is quiet.
    ArchiveStore& st = *archive_;
    st.next = 1;
    unsettled_ = true;
    if (line_.idle == 0 && line_.count > 0 && port_) port_->write(line_.bytes.data(), 1);
    pending_ = kCmdArchiveRead;
    target_ = awaited_inst_;
    awaited_ = 0;
    return false;
}

void Engine::start_archive_erase(int slot) {
    archive_clear();
    post(slot, kCmdArchiveErase);
}

Engine::Flow Engine::handle_archive_count() {
    ArchiveStore& st = *archive_;
    const int t = awaited_inst_;
    // Nothing was received before the count: the store is empty already.
    arclear(st);
    if (line_.count >= 8) {
        FrameCheck f;
        if (check_answer(kCmdArchiveRead, 2, f) != Answer::Good) return Flow::End;
        st.total = get_u16(f.data);
        emit(ev::ArchiveCount{t, st.total});
        awaited_ = 0;
        if (st.total == 0) {
            // Nothing to receive; asking for the count again would never end.
            pending_ = 0;
            emit(ev::ArchiveEmpty{t});
            archive_failed();
            return Flow::End;
        }
        pending_ = kCmdArchiveRead;
        st.bad = 0;
        arc_row_ = 0;
        partial_dropped_ = false;
        history_start(t);
        return Flow::End;
    }
    if (line_.idle > 10 && heard_or_waited()) {
        // No good count within a quiet second: asked again up to the retry limit, then this
        // instrument is given up.
        awaited_ = 0;
        if (++count_tries_ < kCountTries) {
            pending_ = kCmdArchiveRead;
            target_ = static_cast<uint8_t>(t);
            return Flow::End;
        }
        pending_ = 0;
        emit(ev::ArchiveStopped{t, false, 0, ev::ArchiveTrouble::Silence});
        archive_failed();
    }
    return Flow::End;
}

Engine::Flow Engine::handle_archive() {
    ArchiveStore& st = *archive_;
    if (st.total == 0) return handle_archive_count();
    const int t = awaited_inst_;
    const int nsens = nsens_of(t);
    const int32_t R = 4 * nsens + 8;
    uint8_t* buf = line_.bytes.data();

    if (line_.count == 0) {
        if (line_.idle >= 10 && (partial_dropped_ || heard_or_waited())) {
            // Nothing since the request is silence; a stream that stopped partway (inside a
            // record, or between records before its end) was cut off.
            archive_retry(partial_dropped_ || rx_since_request_ ? ev::ArchiveTrouble::CutOff
                                                                : ev::ArchiveTrouble::Silence);
            return Flow::Continue;
        }
        return Flow::End;
    }
    // Record 0xFD02 begins with the end marker's bytes: while it is the record expected, those
    // bytes are the record's.
    const bool marker_expected = (st.next & 0xFFFF) != 0xFD02;
    if (marker_expected && line_.count >= 2 && buf[0] == 0x02 && buf[1] == 0xFD) {
        archive_finish();
        return Flow::End;
    }
    if (line_.count == 2 && buf[0] == 0x00 && buf[1] == 0xFF) {
        archive_clear();
        pending_ = 0;
        awaited_ = 0;
        emit(ev::ArchiveAbsent{t});
        archive_failed();
        return Flow::End;
    }
    bool added = false;
    while (line_.count >= R) {
        pending_ = 0;
        emit(ev::ArchiveReceiving{t, st.next});
        const uint8_t* rec = buf;
        if (block_sum(rec + 2, static_cast<std::size_t>(R - 4)) != get_u16(rec + R - 2)) {
            if (added) emit(ev::ArchiveLinesChanged{});
            archive_bad_record();
            return Flow::Continue;
        }
        float values[kSensors];
        for (int k = 0; k < nsens; ++k) values[k] = get_f32(rec + 6 + 4 * k);
        const InstStamp stamp{rec[2], get_u24(rec + 3)};
        const int64_t minute = stamp_minute(stamp);
        if (!archive_plausible(rec, nsens, minute)) {
            if (added) emit(ev::ArchiveLinesChanged{});
            archive_bad_record();
            return Flow::Continue;
        }
        if (!history_check_first(minute)) return Flow::Continue;
        arc_last_minute_ = minute;
        arline(st, m_, t, st.next, stamp_text(stamp), values, nsens);
        if (history_)
            history_->add(history_key(t),
                          HistoryRecord{stamp_minute(stamp), st.next,
                                        std::vector<float>(values, values + nsens)});
        added = true;
        arc_row_ = 0;
        ++st.next;
        emit(ev::ArchiveGauges{received_percent(st), st.bad});
        if (st.next > st.total) {
            emit(ev::ArchiveLinesChanged{});
            archive_finish();
            return Flow::End;
        }
        std::copy(line_.bytes.begin() + R, line_.bytes.begin() + line_.count, line_.bytes.begin());
        line_.count -= R;
    }
    if (added) emit(ev::ArchiveLinesChanged{});
    return Flow::End;
}

bool Engine::archive_plausible(const uint8_t* rec, int nsens, int64_t minute) {
    const std::size_t R = static_cast<std::size_t>(4 * nsens + 8);
    const bool own_number = get_u16(rec) == static_cast<uint16_t>(archive_->next);
    // (Minute counts past the year's end are the instruments' own: they roll into later years.)
    bool odd = rec[2] > 99 || (arc_last_minute_ && minute < *arc_last_minute_) ||
               (arc_numbered_ && !own_number);
    for (int k = 0; k < nsens && !odd; ++k) {
        // Infinities and NaN are what an instrument writes for a sensor it cannot read; a
        // finite value beyond any measurement is two bytes garbled so that the sum still holds.
        const float v = std::fabs(get_f32(rec + 6 + 4 * k));
        odd = std::isfinite(v) && (v > 1e9f || (v != 0 && v < 1e-9f));
    }
    if (!odd || (arc_suspect_record_ == archive_->next && arc_suspect_.size() == R &&
                 std::equal(arc_suspect_.begin(), arc_suspect_.end(), rec))) {
        arc_suspect_.clear();
        arc_numbered_ = own_number;
        return true;
    }
    arc_suspect_.assign(rec, rec + R);
    arc_suspect_record_ = archive_->next;
    return false;
}

bool Engine::heard_or_waited() const {
    // A paced line asks again only after a full second of silence since a request that met
    // silence; until then an answer that a starved instrument or computer hands over late is
    // still this request's, and is taken.
    if (!pace_.paced() || rx_since_request_) return true;
    return pace_due(pace_, now_ms_ - request_end_ms_).move_on;
}

void Engine::archive_retry(ev::ArchiveTrouble trouble) {
    ArchiveStore& st = *archive_;
    ++st.bad;
    ++arc_row_;
    partial_dropped_ = false;
    unsettled_ = true;
    emit(ev::ArchiveRetry{awaited_inst_, st.next, trouble});
    emit(ev::ArchiveGauges{received_percent(st), st.bad});
    // Bytes are still arriving: echo the failed record's first byte so the instrument stops
    // its stream.
    if (line_.idle == 0 && line_.count > 0 && port_) port_->write(line_.bytes.data(), 1);
    // A line that fails every record is broken; one that damages some of them now and then is
    // merely noisy and is read to the end: the limit counts failures since the last good record.
    if (arc_row_ > kArchiveFailuresInRow) {
        pending_ = 0;
        awaited_ = 0;
        emit(ev::ArchiveStopped{awaited_inst_, trouble == ev::ArchiveTrouble::Damaged, arc_row_,
                                trouble});
        archive_failed();
        return;
    }
    pending_ = kCmdArchiveRead;
    target_ = awaited_inst_;
    awaited_ = 0;
}

void Engine::archive_failed() {
    history_flush();
    // The records already received stay in the store, for the operator to see and save: a
    // receive-all run goes on only past an instrument that left none (no answer, no archive, a
    // count of 0, nothing but damaged records), and a single read ends here.
    if (archive_->receive_all && archive_->line_count == 0) {
        archive_next_instrument();
        return;
    }
    archive_end_run();
}

void Engine::archive_finish() {
    ArchiveStore& st = *archive_;
    const int t = awaited_inst_;
    pending_ = 0;
    awaited_ = 0;
    marker_may_follow_ = true;
    history_flush();
    // Saved before it is told, so that whoever lists today's files finds this one.
    const bool run = st.receive_all && !st.autosave_off;
    if (run) arautosave(st, m_, t, *archive_windows_);
    emit(ev::ArchiveFinished{t});
    if (run) archive_next_instrument();
}

void Engine::cancel_commands() {
    history_flush();
    archive_queue_.clear();
    pending_ = 0;
    awaited_ = 0;
}

void Engine::archive_next_instrument() {
    if (!archive_queue_.empty()) {
        const int next = archive_queue_.front();
        archive_queue_.erase(archive_queue_.begin());
        if (next >= 1 && next <= kSlots) {
            emit(ev::ArchiveSelected{next});
            start_archive_read(next, archive_new_);
            return;
        }
    }
    archive_end_run();
}

void Engine::archive_end_run() {
    archive_queue_.clear();
    if (archive_) {
        archive_->receive_all = false;
        archive_->autosave_off = true;
    }
    pending_ = 0;
    awaited_ = 0;
    emit(ev::ArchiveRunEnded{});
}

}  // namespace kalvor
