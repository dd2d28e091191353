// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records the history's writer has no room for in memory, waiting on the disk beside the
// history file in the order they came, until the history takes them.
//
// The file is appended to, one frame per batch (its length, its CRC-32, its records), and
// begins with a line of its own that marks it as ours: a file at that name without it is
// never written or removed. A frame cut short (the program or the computer stopped while it
// was written) is left out when the file is read again; the frames before it are whole. While
// in use the file is held with an open file description lock, so one program at a time keeps
// its records there; one left behind by a program that stopped is taken up by the next one
// that opens the history to write.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_history.h"

namespace kalvor {

struct QueuedRecord {
    HistoryInstrument inst;
    HistoryRecord rec;
    bool operator==(const QueuedRecord&) const = default;
};

class HistorySpill {
  public:
    // Frames are read from and written at these offsets.
    struct Frame {
        std::vector<QueuedRecord> records;
        int64_t next = 0;  // where the frame after it begins
    };

    explicit HistorySpill(std::string path) : path_(std::move(path)) {}
    // Lets the file go; an empty file of ours is removed first.
    ~HistorySpill();
    HistorySpill(const HistorySpill&) = delete;
    HistorySpill& operator=(const HistorySpill&) = delete;

    // Takes up a file left behind at the path: the number of records waiting in it (0 when
    // there is none, or another program holds it). A frame cut short at its end is dropped.
    Result<std::size_t> take_up();
    // Appends a batch as one frame (the file is made, or taken up, on the first one).
    Status append(const std::vector<QueuedRecord>& batch);
    // The frame at `offset` (from first(), then each frame's `next`); none past the end.
    Result<std::optional<Frame>> read(int64_t offset) const;
    // Where the first frame begins.
    static int64_t first();
    // Puts `batches` before the frames from `from` on (those not written yet), in a new file
    // put in its place whole (written beside it, synced, renamed over it): records the
    // program still held in memory when it stopped, older than those in the file.
    Status put_first(const std::vector<std::vector<QueuedRecord>>& batches, int64_t from);
    // Everything in it is written: it is emptied down to its mark.
    void clear();

    const std::string& path() const { return path_; }

  private:
    Status open_file(bool create);
    std::string path_;
    int fd_ = -1;
    int64_t end_ = 0;  // the end of the last whole frame
};

}  // namespace kalvor
