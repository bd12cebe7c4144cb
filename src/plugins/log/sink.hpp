// The process logger's inside: the filter and the targets it writes to, installed once by the log plugin
// (and replaced by tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/log/record.hpp"

namespace ardenfell::log {

// One target of the logger. write() gets the formatted line without its line ending and must not throw.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const Record& record, const std::string& line) = 0;
};

struct Logger {
    LevelFilter filter = LevelFilter::Off;
    std::vector<std::unique_ptr<Sink>> sinks;  // written in this order
};

// Installs `logger` for the whole process (null: records are dropped again). Thread-safe.
void install(std::shared_ptr<const Logger> logger);

// Filters, formats once with the current time, and hands the line to every target in order. Thread-safe.
void write_record(const Record& record);

}  // namespace ardenfell::log
