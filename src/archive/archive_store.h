// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive of one instrument at a time, as the text lines the operator sees and the files
// hold, and for an archive opened from a file also as numbers for the chart. One archive
// file per instrument and day lives in the instrument's data folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/result.h"

namespace kalvor {

constexpr int kChartRows = 1000;

// The archive store's questions to the operator: whether to create a missing data folder (or
// replace a file), and what went wrong with a folder or a file. Everything else the windows
// learn from the engine's events or from what these functions return.
class ArchiveWindows {
  public:
    virtual ~ArchiveWindows() = default;
    virtual bool ask_yes_no(const std::string& /*question*/) { return false; }
    virtual void warn(const std::string& /*text*/) {}
};

struct ChartRow {
    double t = 0;                 // days since 1899-12-30
    double v[kSensors + 1] = {};  // v[1..8]
};

struct ArchiveStore {
    std::vector<std::string> lines;  // the record list
    int32_t line_count = 0;
    uint16_t total = 0;  // records the instrument reported; 0 while unknown
    int32_t next = 0;    // next record number to ask for (never wraps past 65535)
    int32_t bad = 0;     // damaged or missing records of the current read
    uint8_t target = 1;
    bool receive_all = false;
    bool autosave_off = true;
    std::vector<ChartRow> chart;  // rows of the last file loaded (at most kChartRows)
    int32_t chart_rows = 0;
    std::string default_name;      // today's file name, fixed at start
    std::string drive_root = ".";  // where Windows-form folder texts ("c:\...") are mapped
    // The object's folder, where relative data folders are taken from (model/object_folder.h);
    // empty: the current folder, which is the object's in the station.
    std::string object_folder;
    // The object file in use (owned by the front end; null: none). Received records whose data
    // folder cannot be made are kept beside it.
    const std::string* object_file = nullptr;
};

// "DDMM.txt" for the given day.
std::string archive_file_name(const CivilTime& day);

// The folder text of a slot mapped to a native path, with a file name appended directly.
std::string archive_path(const ArchiveStore& st, const Tslot& sl, const std::string& file);

// Empties the record list and the transfer counters.
void arclear(ArchiveStore& st);
std::string arhead(const DeviceModel& m, int slot);
// A value of an archive line: right-aligned in 6 characters, `dec` decimals, decimal comma;
// "Nan", "+Inf", "-Inf"; at most 20 characters.
std::string archive_value(float v, int dec);
void arline(ArchiveStore& st, const DeviceModel& m, int slot, int record, const std::string& stamp,
            const float* values, int nvalues);
// Checks that the slot's data folder exists and takes a new file, offering to create it (with
// the folders above it).
bool arkat(const ArchiveStore& st, const DeviceModel& m, int slot, ArchiveWindows& w);
// The folder check of a receive-all run: the data folders of `slots` that do not exist are
// named together in one question (each as a path on this computer, with its instrument) and,
// on yes, made together. False when the operator refused or a folder could not be made (the
// warning names it): the run is not to start.
bool arkat_all(const ArchiveStore& st, const DeviceModel& m, const std::vector<int>& slots,
               ArchiveWindows& w);
// Writes the record list (Windows-1251, CR LF) atomically.
Status arsave(const ArchiveStore& st, const std::string& path);
// The automatic save of a receive-all run. A missing data folder is offered for creation (with
// the folders above it). When the records cannot go into the data folder they are kept in a
// file beside the object file, named by rescue_file_name, and the warning names that file.
// Returns false when the file in the data folder should have been written and was not.
bool arautosave(ArchiveStore& st, const DeviceModel& m, int slot, ArchiveWindows& w);
// "Архив прибора 3 за 0503 - каталог данных недоступен.txt": where arautosave keeps the
// records of instrument `slot` that could not go into its data folder.
std::string rescue_file_name(int slot, const std::string& default_name);
// Loads an archive file of the slot's data folder into the record list and the chart table;
// true when it was loaded. A missing file changes nothing but the target and is not an error
// (false). A file with a wrong line is refused whole (the error names the line): the record
// list and the chart table keep what they held.
Result<bool> arload(ArchiveStore& st, const DeviceModel& m, int slot, const std::string& file);
// Names of the polled instruments whose data folder holds today's file.
std::vector<std::string> artoday(const ArchiveStore& st, const DeviceModel& m);
// The slots behind artoday's names, in the same order.
std::vector<int> artoday_slots(const ArchiveStore& st, const DeviceModel& m);

// Days since 1899-12-30 of "dd.mm.yy  hh:mm" or "dd.mm.yy  hh:mm:ss"; false when not a date.
bool parse_stamp(std::string_view text, double& days);

// One archive line read back: its time, the V values and their texts with a decimal point
// ("" for a value the line leaves out, which reads as 0).
struct ArchiveLine {
    ChartRow row;
    std::vector<std::string> texts;  // texts[0..V-1]
};
// Reads one line of an instrument with `nvis` shown sensors. Refused, with the reason: a stamp
// that is no date, a value that is no number, or more values than the instrument shows (a file
// of another instrument). Fewer values read as 0; the record-number marker of every tenth line
// ("   n" behind the values) is skipped.
Result<ArchiveLine> parse_archive_line(const std::string& line, int nvis);

struct ParsedArchive {
    std::vector<std::string> lines;  // every line, unchanged
    std::vector<ChartRow> rows;      // the first `max_rows` lines as numbers
};
// Reads a whole archive text (UTF-8, lines ended by CR LF or LF). The error names the first
// wrong line: "Строка N: ...".
Result<ParsedArchive> parse_archive_text(const std::string& text, int nvis,
                                         std::size_t max_rows = kChartRows);
// The number of leading sensors a slot's archive lines carry (`nvis` of its type, at most 8).
int archive_nvis(const DeviceModel& m, int slot);

}  // namespace kalvor
