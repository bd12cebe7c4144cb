// The part of a window that the shell core shares with its back end: event delivery to the page and the
// registry of the page's event listeners. The back end (gtk/) derives from it and implements the rest.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "shell/window.hpp"

namespace ardenfell::shell {

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
  public:
    explicit WebWindow(std::string label) : label_(std::move(label)) {}

    const std::string& label() const override { return label_; }

    // Thread-safe: writes the payload once, then hands it to emit_json.
    Result<void> emit(const std::string& event, const Json& payload) override;

    // Thread-safe: delivers an already written payload to this window's page when it listens for `event`.
    Result<void> emit_json(const std::string& event, const std::string& payload_json) override;

    // Main thread. The page's listeners as the host knows them; cleared whenever a new page commits.
    void add_listener(const std::string& event, std::uint64_t id);
    void remove_listener(const std::string& event, std::uint64_t id);
    bool has_listener(const std::string& event) const;
    void clear_listeners();

    // Any thread. False once the native window is gone.
    bool alive() const { return alive_.load(); }

  protected:
    void mark_gone() { alive_.store(false); }

  private:
    std::string label_;
    std::atomic<bool> alive_{true};
    std::map<std::string, std::set<std::uint64_t>> listeners_;  // main thread only
};

// Page script that settles call `id` with `payload`.
std::string answer_script(std::uint32_t id, bool ok, const Json& payload);
// Page script that dispatches an event emitted by window `label`; `payload_json` is already written JSON.
std::string event_script(const std::string& event, const std::string& label, const std::string& payload_json);
// `payload` as JSON text that is safe to embed: ASCII only, invalid UTF-8 replaced.
std::string write_json(const Json& payload);

}  // namespace ardenfell::shell
