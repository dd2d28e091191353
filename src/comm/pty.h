// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pseudo-terminal pair standing in for the cable: the station opens the slave path as its
// serial port, the simulated instruments (or a test) talk through the master end.
//
// The pair keeps a slave descriptor of its own open for its whole life. Linux reports a
// hang-up on the master (reads fail with EIO, poll gives POLLHUP) once the last slave
// descriptor has been closed, which would happen every time the station closes its port to
// reopen it. With the extra descriptor the master never sees that, so the far end can be
// started before the station and survives any number of reopens. The extra descriptor never
// reads; bytes the master writes while the station has the port closed stay queued and are
// read by the next opener.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/result.h"

namespace kalvor {

class PtyPair {
  public:
    // A new pair with both ends in raw mode (no echo, no line editing, no CR/LF mapping, no
    // flow control), so every byte crosses unchanged. The error names the call that failed.
    static Result<PtyPair> open();

    PtyPair(PtyPair&& other) noexcept;
    PtyPair& operator=(PtyPair&& other) noexcept;
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair();

    bool is_open() const { return master_ >= 0; }
    // Non-blocking master end; -1 once closed.
    int master_fd() const { return master_; }
    // The slave descriptor held open by the pair. Fit for queries such as FIONREAD (the input
    // queue is shared by every slave descriptor); reading from it would steal the user's bytes.
    int slave_fd() const { return slave_; }
    // Path of the slave device, e.g. /dev/pts/3: what the station opens as its port.
    const std::string& slave_path() const { return slave_path_; }

    // Makes `path` a symbolic link to the slave, so a fixed name can be put into the port map.
    // An existing symbolic link there is replaced atomically; anything else is left alone and
    // reported. A link made earlier by this pair is moved. The link is removed on close.
    Status link_to(const std::string& path);
    // The link made by link_to, empty when there is none.
    const std::string& link_path() const { return link_; }

    // Reads what the slave side has written, at most `room` bytes; 0 when nothing waits.
    // Never blocks.
    std::size_t read_master(uint8_t* buf, std::size_t room);
    // Writes toward the slave side; returns how many bytes were taken, fewer than `n` only
    // when the terminal's queue is full. Never blocks.
    std::size_t write_master(const uint8_t* data, std::size_t n);

    // Closes both ends held here and removes the link: the user of the slave sees the line
    // hang up, as when a cable or USB adapter is pulled out.
    void close();

  private:
    PtyPair(int master, int slave, std::string slave_path);
    void remove_link();

    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    std::string link_;
};

}  // namespace kalvor
