// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The telnet layer of a serial server reached with the COM-PORT-OPTION (a port address
// "rfc2217://HOST:PORT"): data bytes travel with 0xFF doubled, option negotiation and
// subnegotiations are interleaved with them. The codec is pure: it turns bytes from the
// server into line data plus the replies the server must get, and line data into bytes for it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvor {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-PORT-OPTION subcommands from the client; the server answers with the same plus 100.
constexpr uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4;
constexpr uint8_t kParityNone = 1, kStopOne = 1;
constexpr uint8_t kServerOffset = 100;
}  // namespace telnet

class TelnetCodec {
  public:
    // `baud`: the line speed the server is asked to set, with 8 data bits, no parity, 1 stop bit.
    explicit TelnetCodec(int baud) : baud_(baud) {}

    // What the client says first: it will speak binary and the COM-PORT-OPTION, and wants
    // binary and no go-aheads from the server.
    std::vector<uint8_t> greeting();

    // Takes bytes from the server: line data is appended to `data`, what must be sent back
    // (option answers, the port settings once the server agreed to the COM-PORT-OPTION) to
    // `reply`. Sequences cut between two calls are completed by the next one.
    void decode(const uint8_t* in, std::size_t n, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply);

    // Line data for the server, 0xFF doubled.
    static void encode(const uint8_t* in, std::size_t n, std::vector<uint8_t>& out);

    // The speed the server reported after it set it; 0 until then.
    int confirmed_baud() const { return confirmed_baud_; }
    // The server agreed to the COM-PORT-OPTION (and was sent the port settings).
    bool com_port_agreed() const { return com_port_sent_; }

  private:
    enum class State { Data, Iac, Option, Sb, SbIac };

    void on_option(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    void on_subnegotiation();
    void send_port_settings(std::vector<uint8_t>& reply);

    int baud_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool will_sent_[256] = {};  // options the client offered (WILL) or accepted (DO ... WILL)
    bool do_sent_[256] = {};    // options the client asked the server for (DO)
    bool com_port_sent_ = false;
    int confirmed_baud_ = 0;
};

}  // namespace kalvor
