/*
 * Turns each updater Event into its text form by visiting the variant with one lambda per
 * alternative, merged through Overloaded.
 */
#include "updater/events.hpp"

namespace ardenfell::updater {
namespace {
// Inherits every lambda's call operator, so std::visit finds one overload per event type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide that lets Overloaded{...} take its base types from the lambdas given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

std::string text_form(const Event& event) {
    return std::visit(Overloaded{
                          [](const AlreadyUpToDate&) { return std::string("AlreadyUpToDate"); },
                          [](const DownloadProgress& p) {
                              // An absent content length is written "None", a present one
                              // "Some(n)".
                              return "DownloadProgress { chunk_length: " + std::to_string(p.chunk_length) +
                                     ", content_length: " +
                                     (p.content_length ? "Some(" + std::to_string(*p.content_length) + ")"
                                                       : std::string("None")) +
                                     " }";
                          },
                          [](const Downloaded&) { return std::string("Downloaded"); },
                          [](const Failed& f) { return f.text; },
                      },
                      event);
}

}  // namespace ardenfell::updater
