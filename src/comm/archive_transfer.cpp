// The archive read in the command engine: the record count first, then a stream of bare
// records, each checked by its block sum and handed to the archive store as one line.
#include <cmath>

#include "comm/command_engine.h"
#include "comm/frame.h"

namespace kalvor {

void Engine::start_archive_read(int slot) {
    if (archive_) arclear(*archive_, ui_);
    post(slot, kCmdArchiveRead);
}

void Engine::start_archive_erase(int slot) {
    if (archive_) arclear(*archive_, ui_);
    post(slot, kCmdArchiveErase);
}

Engine::Flow Engine::handle_archive() {
    ArchiveStore& st = *archive_;
    const int t = awaited_inst;
    const int nsens = nsens_of(t);
    const int32_t R = 4 * nsens + 8;

    if (st.total == 0) {
        arclear(st, ui_);
        if (rcount >= 8) {
            FrameCheck f = frchk(rbuf.data(), static_cast<std::size_t>(rcount));
            if (f.status == FrameStatus::Incomplete) return Flow::End;
            if (f.status == FrameStatus::Bad) {
                set_status("CRC");
                return Flow::End;
            }
            rcount = 0;
            if (f.command != kCmdArchiveRead || f.length < 2) {
                set_status("CMD");
                return Flow::End;
            }
            st.total = get_u16(f.data);
            set_status(std::to_string(t) + "-Прием " + std::to_string(st.total) + " записей");
            awaited = 0;
            pending = kCmdArchiveRead;
            st.bad = 0;
            return Flow::End;
        }
        if (idle > 10) {
            // No count within a quiet second: this instrument is skipped.
            awaited = 0;
            ui_.archive_stopped(t);
            archive_next_instrument();
        }
        return Flow::End;
    }

    if (rcount == 0) {
        if (idle >= 10) {
            archive_bad_record(0);
            return Flow::Continue;
        }
        return Flow::End;
    }
    if (rcount >= 2 && rbuf[0] == 0x02 && rbuf[1] == 0xFD) {
        archive_finish();
        return Flow::End;
    }
    if (rcount == 2 && rbuf[0] == 0x00 && rbuf[1] == 0xFF) {
        set_status(std::to_string(t) + "-Архив отсутствует");
        arclear(st, ui_);
        pending = 0;
        awaited = 0;
        ui_.archive_absent(t);
        return Flow::End;
    }
    bool added = false;
    while (rcount >= R) {
        pending = 0;
        set_status(std::to_string(t) + "-Прием " + std::to_string(st.next));
        const uint8_t* rec = rbuf.data();
        if (block_sum(rec + 2, static_cast<std::size_t>(R - 4)) != get_u16(rec + R - 2)) {
            if (added) ui_.lines_changed();
            archive_bad_record(0);
            return Flow::Continue;
        }
        float values[kSensors];
        for (int k = 0; k < nsens; ++k) values[k] = get_f32(rec + 6 + 4 * k);
        arline(st, m_, t, st.next, stamp_text({rec[2], get_u24(rec + 3)}), values, nsens);
        added = true;
        ++st.next;
        ui_.gauges(static_cast<int>(std::lround(100.0 * st.next / st.total)), st.bad);
        if (st.next == st.total + 1) {
            ui_.lines_changed();
            archive_finish();
            return Flow::End;
        }
        std::copy(rbuf.begin() + R, rbuf.begin() + rcount, rbuf.begin());
        rcount -= R;
    }
    if (added) ui_.lines_changed();
    return Flow::End;
}

void Engine::archive_bad_record(std::size_t record_start) {
    ArchiveStore& st = *archive_;
    ++st.bad;
    ui_.gauges(static_cast<int>(st.total ? std::lround(100.0 * st.next / st.total) : 0), st.bad);
    // Bytes are still arriving: echo the failed record's first byte so the instrument stops
    // its stream.
    if (idle == 0 && rcount > 0 && port_) port_->write(rbuf.data() + record_start, 1);
    if (st.bad > 100) {
        set_status("Error");
        pending = 0;
        ui_.archive_stopped(awaited_inst);
    } else {
        pending = kCmdArchiveRead;
        target = awaited_inst;
    }
    awaited = 0;
}

void Engine::archive_finish() {
    ArchiveStore& st = *archive_;
    const int t = awaited_inst;
    set_status("OK!");
    pending = 0;
    awaited = 0;
    ui_.archive_finished(t);
    if (!st.receive_all || st.autosave_off) return;
    arautosave(st, m_, t, ui_);
    archive_next_instrument();
}

void Engine::archive_next_instrument() {
    ArchiveStore& st = *archive_;
    const int next = ui_.archive_select_next();
    if (next >= 1 && next <= kSlots) {
        start_archive_read(next);
        return;
    }
    st.receive_all = false;
    st.autosave_off = true;
    pending = 0;
    awaited = 0;
    ui_.archive_run_ended();
}

}  // namespace kalvor
