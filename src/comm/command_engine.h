#pragma once
// The command engine: the only code that talks to the instruments. One tick every 100 ms
// reads what arrived, checks and decodes awaited answers, and after a quiet second sends the
// pending command or the next poll. Windows post work by setting `target` then `pending`.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/engine_frontend.h"
#include "comm/frame.h"
#include "comm/inst_clock.h"
#include "comm/instrument_cmds.h"
#include "comm/serial_port.h"
#include "model/device_model.h"

namespace kalvor {

constexpr std::size_t kReceiveBuffer = 10000;
constexpr std::size_t kDataBuffer = 512;
constexpr std::size_t kParamWriteBlock = 120;
constexpr std::size_t kTransmitBuffer = 100;  // modem texts

class Engine {
public:
    Engine(DeviceModel& model, EngineFrontEnd& ui, const Clock& clock = system_clock());

    // The line; may be null (nothing is read, written bytes are lost). Not owned.
    void set_port(SerialPort* port) {
        port_ = port;
        lost_reported_ = false;
    }
    SerialPort* port() const { return port_; }
    // The archive store that receives archive records. Not owned.
    void set_archive(ArchiveStore* st) { archive_ = st; }
    ArchiveStore* archive() const { return archive_; }
    // "Принять": clear the store and ask the instrument for its archive.
    void start_archive_read(int slot);
    // "Удалить" (after the operator confirmed): clear the store and post the erase.
    void start_archive_erase(int slot);

    // The next step of a receive-all run: read the archive manager's next entry, or end the
    // run after its last one.
    void archive_next_instrument();

    // Where the raw copy of the last settings answer goes.
    void set_cf_bin_path(std::string path) { cf_bin_path_ = std::move(path); }

    // One step of the engine timer.
    void tick();
    // One step of the modem timer.
    void modem_tick();

    void connect();
    void disconnect();
    // Modem window buttons.
    void modem_redial();
    void modem_hang_up();

    // Posts a command for an instrument (target first, then the code).
    void post(int instrument, uint8_t command) {
        target = static_cast<uint8_t>(instrument);
        pending = command;
    }
    // Stores the parameter block a parameter write will carry (at most 120 bytes kept).
    void set_param_write_block(const std::vector<uint8_t>& block);

    bool engine_timer_on() const { return engine_timer_; }
    bool modem_timer_on() const { return modem_timer_; }

    // Shared engine state, named as the station names it.
    uint8_t pending = 0;
    uint8_t awaited = 0;
    uint8_t target = 1;
    uint8_t awaited_inst = 1;
    uint8_t poll_pos = 0;
    int32_t idle = 0;
    uint8_t retry = 0;
    bool connected = false;
    uint8_t poll_cycle = 0;
    uint8_t settings_received = 0;
    uint8_t coded_toggle = 0;
    uint8_t modem_state = 0;

    std::array<uint8_t, kReceiveBuffer> rbuf{};
    int32_t rcount = 0;
    std::array<uint8_t, kDataBuffer + 1> data{};  // positions 1..512
    std::vector<uint8_t> param_write_block;

    OneBased<PanelState, kSlots> panels;
    const std::string& status() const { return status_; }

private:
    enum class Flow { Continue, End };
    enum class Answer { Incomplete, Rejected, Good };

    // The frame check of an awaited answer: "CRC" for a damaged frame, "CMD" for a good one
    // of another command or too short; a good frame empties the receive buffer.
    Answer check_answer(uint8_t cmd, std::size_t min_length, FrameCheck& f);

    void set_status(const std::string& s);
    int nsens_of(int slot) const;
    const Ttip& type_of(int slot) const;
    bool shown(int slot) const { return ui_.panel_shown(slot); }

    Flow handle_answers();
    Flow handle_poll();
    Flow handle_block_read(uint8_t cmd);
    Flow handle_clock();
    Flow handle_code_d();
    void handle_autodetect();
    Flow handle_archive();
    void archive_finish();
    void archive_bad_record(std::size_t record_start);
    void handle_ack();
    void send_step();
    void send_pending();
    void poll_schedule();
    void send_poll();
    void write(const std::vector<uint8_t>& frame);
    void keep_data(const uint8_t* d, std::size_t n);
    void modem_write(const std::string& text);
    void start_engine();

    DeviceModel& m_;
    EngineFrontEnd& ui_;
    const Clock& clock_;
    SerialPort* port_ = nullptr;
    ArchiveStore* archive_ = nullptr;
    std::string cf_bin_path_ = "cf.bin";
    std::string status_;
    bool engine_timer_ = true;
    bool modem_timer_ = false;
    bool lost_reported_ = false;
};

// Status text and message when the port's device disappears.
extern const char* const kPortLostText;

// Data folder that auto-detection gives instrument `address`, relative to the start folder.
std::string autodetect_data_dir(int address);

// The status text of a request sent to `address` (without the number for the archive read,
// whose text depends on its progress).
std::string request_text(uint8_t command);

}  // namespace kalvor
