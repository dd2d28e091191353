// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's start-up, once the front end is ready for it: the device types, then the
// object (offered to be chosen or created when the user's own folder holds none), then the
// line (the port opened, connected when asked) and the current graph's recording. Each step
// stops the sequence when there is nothing to go on with: no types, no object, an object of 0
// instruments. A start-up that stopped is taken up again by the first object with instruments
// read later, which starts the line then.
//
// The run asks the operator through `StartupPrompt` and starts the line through `StartupLine`;
// it holds no window and no timer: the station's session runs it on its first tick, and tests
// run it directly over the core.
#include <string>
#include <vector>

#include "model/device_model.h"
#include "station/object_files.h"

namespace kalvor::station {

// Where the start-up asks the operator.
class StartupPrompt {
  public:
    virtual ~StartupPrompt() = default;
    // A question answered by one of `choices` (button texts); the index of the one taken, -1
    // when the operator declined them all.
    virtual int choose(const std::string& text, const std::vector<std::string>& choices) = 0;
    // The object file the operator chose in `dir` (`proposed` offered); empty when cancelled.
    virtual std::string open_object_file(const std::string& dir, const std::string& proposed) = 0;
};

// The line and the recording as the start-up starts them.
class StartupLine {
  public:
    virtual ~StartupLine() = default;
    // The port is open, or a network port is being opened.
    virtual bool port_open() const = 0;
    // Opens the object's port; a failure is told to the operator by the line.
    virtual void open_port() = 0;
    virtual void connect_line() = 0;
    // The current graph begins: its time axis and its file read back.
    virtual void start_recording() = 0;
    // A text for the status line.
    virtual void status(const std::string& text) = 0;
};

enum class StartupEnd {
    NotRun,        // the start-up has not run yet
    NoTypes,       // no device type could be read: no object, no port
    NoObject,      // the user's folder holds no object and none was chosen
    CreateWanted,  // "Создать" was chosen: the front end makes the new object when it can
    NoLine,        // the object was not read, or has 0 instruments: no port is opened
    Started,       // the object is read and the line started
};

struct StartupOptions {
    // Started in the user's own folder (not an object's): without an object there, the
    // operator is offered to choose one or create one instead of being told a file is missing.
    bool user_folder = false;
    // Connect as soon as the port is open (or once a network port has opened).
    bool connect = false;
};

class StartupRun {
  public:
    StartupRun(ObjectFiles& files, const DeviceModel& model, StartupPrompt& prompt,
               StartupLine& line, StartupOptions options);

    // Runs the start-up (once; later calls return what the first one ended with). The object
    // read is told to the object files' listener, which calls object_loaded().
    StartupEnd run();
    // An object was read: the first with instruments (at start-up, or after a start-up that
    // stopped) opens the line and starts the recording.
    void object_loaded();

    bool ran() const { return end_ != StartupEnd::NotRun; }
    StartupEnd end() const { return end_; }
    bool line_started() const { return line_started_; }

  private:
    // The user's folder holds no object: choose one, create one, or neither. True when a file
    // was chosen (named, not read yet).
    bool offer_object();

    ObjectFiles& files_;
    const DeviceModel& model_;
    StartupPrompt& prompt_;
    StartupLine& line_;
    StartupOptions options_;
    StartupEnd end_ = StartupEnd::NotRun;
    bool line_started_ = false;
};

// The start-up's question when the user's folder holds no object.
std::string no_object_question(const std::string& start_dir);

}  // namespace kalvor::station
