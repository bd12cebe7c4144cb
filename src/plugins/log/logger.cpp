/*
 * Keeps the installed logger in an atomic shared pointer and mirrors its filter as the least
 * passing level number. This lets write() drop a record with one relaxed load before touching the
 * pointer. write_record loads the logger once, so a single logger handles the whole record even
 * while install runs on another thread.
 */
#include "plugins/log/logger.hpp"

#include <atomic>
#include <chrono>

#include "plugins/log/format.hpp"
#include "plugins/log/sink.hpp"

namespace ardenfell::log {

namespace {

std::atomic<std::shared_ptr<const Logger>>& current() {
    static std::atomic<std::shared_ptr<const Logger>> logger;
    return logger;
}

// The least severe level number that passes; 6 lets nothing through. Kept apart so the filter test of a
// dropped record costs one load.
std::atomic<int> least_level{6};

}  // namespace

void install(std::shared_ptr<const Logger> logger) {
    // The first level from 1 that passes sets the threshold: Info passes 3, 4 and 5, giving 3. Off
    // or a null logger leaves 6.
    int least = 6;
    if (logger) {
        for (int level = 1; level <= 5; ++level) {
            if (passes(logger->filter, static_cast<Level>(level))) {
                least = level;
                break;
            }
        }
    }
    // The threshold is 6 while the pointer is swapped, so records written during the swap are
    // dropped rather than passed on a stale threshold.
    least_level.store(6);
    current().store(std::move(logger));
    least_level.store(least);
}

bool enabled(Level level) {
    return static_cast<int>(level) >= least_level.load(std::memory_order_relaxed);
}

void write_record(const Record& record) {
    if (!enabled(record.level))
        return;
    auto logger = current().load();
    // The fast test can be stale next to the logger just loaded, so the loaded logger's own filter
    // decides.
    if (!logger || !passes(logger->filter, record.level))
        return;
    // The line is formatted once and shared by every sink.
    const std::string line =
        format_line(std::chrono::system_clock::now(), record.level, record.target, record.message);
    for (const auto& sink : logger->sinks)
        sink->write(record, line);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level))
        return;
    Record record;
    record.level = level;
    record.target = std::string(target);
    record.message = std::string(message);
    write_record(record);
}

}  // namespace ardenfell::log
