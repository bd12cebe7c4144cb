// The process logger with one target that keeps every record, for tests of code that reports through the log.
// Installed for the guard's lifetime; the logger is the process's own, so one guard at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/log/sink.hpp"

namespace ardenfell::testing {

class RecordingSink final : public log::Sink {
  public:
    void write(const log::Record& record, const std::string&) override {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    std::vector<log::Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<log::Record> records_;
};

class RecordedLog {
  public:
    explicit RecordedLog(log::LevelFilter filter = log::LevelFilter::Trace) {
        auto sink = std::make_unique<RecordingSink>();
        sink_ = sink.get();
        auto logger = std::make_shared<log::Logger>();
        logger->filter = filter;
        logger->sinks.push_back(std::move(sink));
        log::install(std::move(logger));
    }
    ~RecordedLog() { log::install(nullptr); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    std::vector<log::Record> records() const { return sink_->records(); }

  private:
    RecordingSink* sink_;  // owned by the installed logger
};

}  // namespace ardenfell::testing
