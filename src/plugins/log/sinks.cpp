#include "plugins/log/sinks.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/report.hpp"
#include "shell/json.hpp"

namespace ardenfell::log {

namespace {
thread_local bool emitting_log_event = false;
}

void report_write_failure(std::string_view target, const std::string& line, std::string_view error) {
    // The line as a C string: the report ends where a NUL in it would end it on a terminal.
    platform::report_line("failed to write a log line to " + std::string(target) + " (" + std::string(error) +
                          "): " + line.c_str());
}

void StdoutSink::write(const Record&, const std::string& line) {
    std::string text = line;
    text += '\n';
    std::lock_guard lock(mutex_);
    int error = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        error = errno ? errno : EIO;
    if (std::fflush(stdout) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error == 0)
        return;
    std::clearerr(stdout);
    // A process started from the desktop may have no standard output at all; its lines just go nowhere.
    if (error != EBADF)
        report_write_failure("standard output", line, std::system_category().message(error));
}

void FileSink::write(const Record&, const std::string& line) {
    std::string text = line;
    text += '\n';
    std::lock_guard lock(mutex_);
    if (auto written = file_.append(text); !written)
        report_write_failure("the log file", line, written.message());
}

std::string webview_payload(const std::string& line, Level level) {
    shell::OrderedJson payload;
    payload["message"] = line;
    payload["level"] = static_cast<int>(level);
    // Host messages may carry bytes that are not UTF-8; they become U+FFFD rather than stop the event.
    return shell::write_ordered_json(payload);
}

void WebviewSink::write(const Record& record, const std::string& line) {
    if (emitting_log_event)
        return;
    const auto payload = webview_payload(line, record.level);
    emitting_log_event = true;
    // An emit only queues the event on the window's event loop; it fails only for a window that has gone,
    // which simply takes no more records.
    for (const auto& window : app_.windows())
        (void)window->emit_json("log://log", payload);
    emitting_log_event = false;
}

}  // namespace ardenfell::log
