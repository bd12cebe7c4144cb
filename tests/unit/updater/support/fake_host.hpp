// A Host that records what the updater does instead of doing it to this process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater.hpp"

namespace ardenfell::updater::testing {

// One recorded call to start_process or run_process: the program and its arguments.
struct StartedProcess {
    std::string program;
    std::vector<std::string> args;
};

class FakeHost : public Host {
  public:
    // Events are kept in order; texts() gives them back as strings for comparison.
    void post(Event event) override { events.push_back(std::move(event)); }
    // Records each question and returns the preset answer, which is false unless a test changes
    // it.
    bool ask(const std::string& title, const std::string& message) override {
        questions.push_back({title, message});
        return answer;
    }
    // Counts exit requests instead of ending the test process.
    void exit_process() override { ++exits; }

    // Fails with exe_error's text when it is set; otherwise gives exe.
    Result<std::filesystem::path> executable_path() override {
        if (exe_error)
            return fail(*exe_error);
        return exe;
    }
    std::vector<std::string> program_args() override { return args; }
    std::filesystem::path temp_dir() override { return temp; }
    std::optional<std::string> env_var(const char* name) override {
        auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    }
    // The call is recorded before start_error is checked, so a failed start still appears in
    // started.
    Result<void> start_process(const std::string& program, const std::vector<std::string>& a) override {
        started.push_back({program, a});
        if (start_error)
            return fail(*start_error);
        return {};
    }
    // Without a run_result callback, every run fails with the text of a missing program. With one,
    // the callback's result for the arguments is returned. The third argument is ignored.
    Result<int> run_process(const std::string& program, const std::vector<std::string>& a, bool) override {
        ran.push_back({program, a});
        if (run_result)
            return run_result(a);
        return fail("No such file or directory (os error 2)");
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(text_form(e));
        return out;
    }

    // Settings
    bool answer = false;
    std::filesystem::path exe = "/opt/ardenfell/ardenfell-control-center.exe";
    std::optional<std::string> exe_error;
    std::vector<std::string> args;
    // Taken when the FakeHost is built, so each instance points at the system temporary directory.
    std::filesystem::path temp = std::filesystem::temp_directory_path();
    std::map<std::string, std::string> env;
    std::optional<std::string> start_error;
    std::function<Result<int>(const std::vector<std::string>&)> run_result;

    // Records
    std::vector<Event> events;
    std::vector<std::pair<std::string, std::string>> questions;
    std::vector<StartedProcess> started;
    std::vector<StartedProcess> ran;
    int exits = 0;
};

}  // namespace ardenfell::updater::testing
