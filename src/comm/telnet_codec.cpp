// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/telnet_codec.h"

namespace kalvor {

using namespace telnet;

namespace {

// Options the client agrees to speak when the server sends DO; any other option is refused with
// WONT.
bool client_speaks(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}
// Options the client accepts from the server after a WILL. COM-PORT-OPTION is not among them, so a
// server offering it gets DONT.
bool server_may_speak(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead;
}

// A negotiation command is always three bytes: IAC, verb, option.
void put_option(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
}

// The frame is IAC SB 44 subcommand, the value with any 0xFF doubled, then IAC SE. For 9600 baud
// the value is 00 00 25 80.
void put_subcommand(std::vector<uint8_t>& out, uint8_t sub, const std::vector<uint8_t>& value) {
    out.insert(out.end(), {kIac, kSb, kComPort, sub});
    TelnetCodec::encode(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
}

}  // namespace

// Setting the flags here means a later DO or WILL from the server that only confirms these offers
// gets no second answer, which keeps the two sides from echoing each other forever.
std::vector<uint8_t> TelnetCodec::greeting() {
    std::vector<uint8_t> out;
    for (uint8_t o : {kBinary, kSuppressGoAhead, kComPort}) {
        put_option(out, kWill, o);
        will_sent_[o] = true;
    }
    for (uint8_t o : {kBinary, kSuppressGoAhead}) {
        put_option(out, kDo, o);
        do_sent_[o] = true;
    }
    return out;
}

// Example: {0x01, 0xFF} becomes {0x01, 0xFF, 0xFF}.
void TelnetCodec::encode(const uint8_t* in, std::size_t n, std::vector<uint8_t>& out) {
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(in[i]);
        if (in[i] == kIac) out.push_back(kIac);
    }
}

// com_port_sent_ makes the four settings go out only once, even if the server repeats DO
// COM-PORT-OPTION.
void TelnetCodec::send_port_settings(std::vector<uint8_t>& reply) {
    if (com_port_sent_) return;
    com_port_sent_ = true;
    // Example: 115200 is 0x0001C200, sent as 00 01 C2 00.
    const auto b = static_cast<uint32_t>(baud_);
    // The speed goes in network byte order.
    put_subcommand(reply, kSetBaud,
                   {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                    static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)});
    put_subcommand(reply, kSetDataSize, {8});
    put_subcommand(reply, kSetParity, {kParityNone});
    put_subcommand(reply, kSetStopSize, {kStopOne});
}

// Each branch replies only when the flag for that option changes; option is a byte, so it always
// indexes the 256-entry arrays in range.
void TelnetCodec::on_option(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
    switch (verb) {
        case kDo:
            // The server asks the client to speak an option.
            if (client_speaks(option)) {
                if (!will_sent_[option]) put_option(reply, kWill, option);
                will_sent_[option] = true;
                if (option == kComPort) send_port_settings(reply);
            } else {
                put_option(reply, kWont, option);
            }
            break;
        case kDont:
            // A DONT for an option the client never offered changes nothing and gets no reply.
            if (will_sent_[option]) put_option(reply, kWont, option);
            will_sent_[option] = false;
            break;
        case kWill:
            // The server offers to speak an option.
            if (server_may_speak(option)) {
                if (!do_sent_[option]) put_option(reply, kDo, option);
                do_sent_[option] = true;
            } else {
                put_option(reply, kDont, option);
            }
            break;
        case kWont:
            if (do_sent_[option]) put_option(reply, kDont, option);
            do_sent_[option] = false;
            break;
        default:
            break;
    }
}

// sb_ holds the bytes between IAC SB and IAC SE with doubled 0xFF already undone. Only a speed
// answer (option 44, subcommand 101, four speed bytes) is used; anything else is ignored.
void TelnetCodec::on_subnegotiation() {
    // Server answers: COM-PORT-OPTION, subcommand + 100, value.
    if (sb_.size() >= 6 && sb_[0] == kComPort && sb_[1] == kSetBaud + kServerOffset)
        confirmed_baud_ = static_cast<int>((uint32_t{sb_[2]} << 24) | (uint32_t{sb_[3]} << 16) |
                                           (uint32_t{sb_[4]} << 8) | uint32_t{sb_[5]});
}

// state_, verb_ and sb_ carry over between calls, so a command split across two reads is completed
// by the next one.
void TelnetCodec::decode(const uint8_t* in, std::size_t n, std::vector<uint8_t>& data,
                         std::vector<uint8_t>& reply) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
            case State::Data:
                if (b == kIac)
                    state_ = State::Iac;
                else
                    data.push_back(b);
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(kIac);
                    state_ = State::Data;
                } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    sb_.clear();
                    state_ = State::Sb;
                } else {
                    // NOP, go-ahead, break and the like carry nothing for the line.
                    state_ = State::Data;
                }
                break;
            case State::Option:
                // The option byte completes the three-byte command, whatever it is.
                on_option(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::Sb:
                // sb_ is capped at 64 bytes; further bytes are dropped, but the sequence is still
                // followed until IAC SE.
                if (b == kIac)
                    state_ = State::SbIac;
                else if (sb_.size() < 64)
                    sb_.push_back(b);
                break;
            case State::SbIac:
                if (b == kSe) {
                    on_subnegotiation();
                    state_ = State::Data;
                } else {
                    // IAC IAC inside a subnegotiation is one escaped 0xFF; after any other byte
                    // following IAC, that byte is dropped and the subnegotiation continues.
                    if (b == kIac && sb_.size() < 64) sb_.push_back(kIac);
                    state_ = State::Sb;
                }
                break;
        }
    }
}

}  // namespace kalvor
