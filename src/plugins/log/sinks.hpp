// The three targets of the logger: standard output, the log file and the web view.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/files.hpp"
#include "plugins/log/sink.hpp"
#include "shell/app.hpp"

namespace ardenfell::log {

// Each line and its line feed under one lock. With no standard output attached the lines are dropped quietly.
class StdoutSink : public Sink {
  public:
    void write(const Record& record, const std::string& line) override;

  private:
    std::mutex mutex_;
};

// Appends each line and its line feed in one write, under a lock held for the write.
class FileSink : public Sink {
  public:
    explicit FileSink(platform::AppendFile file) : file_(std::move(file)) {}
    void write(const Record& record, const std::string& line) override;

  private:
    std::mutex mutex_;
    platform::AppendFile file_;
};

// Emits `log://log` {message, level} to every window. An emit hands the event to the window's event loop and
// returns, so logging never waits for the interface; no task of the runtime is woken for it, which matters
// when the page logs a burst. Records written while an emit runs do not come back here (no feedback loop).
class WebviewSink : public Sink {
  public:
    explicit WebviewSink(shell::App& app) : app_(app) {}
    void write(const Record& record, const std::string& line) override;

  private:
    shell::App& app_;
};

// The event's payload, members in this order: {"message": line, "level": number}.
std::string webview_payload(const std::string& line, Level level);

// Reports a failed write on the standard error stream.
void report_write_failure(std::string_view target, const std::string& line, std::string_view error);

}  // namespace ardenfell::log
