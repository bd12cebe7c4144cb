// The one-shot answer of a page call. It may be answered from any thread; the answer always reaches the page
// on the main thread. The first answer wins; later ones are ignored. A responder dropped unanswered stays
// silent (the page's promise simply never settles), which is what a failed long-running command relies on.
#pragma once

#include <functional>
#include <memory>

#include "shell/json.hpp"

namespace ardenfell::shell {

class Responder {
  public:
    // `deliver(ok, payload)` runs at most once, on whichever thread answers; it is expected to post to the
    // main thread.
    using Deliver = std::function<void(bool ok, const Json& payload)>;

    Responder() = default;
    explicit Responder(Deliver deliver);

    void resolve(const Json& value) const;
    void reject(const Json& value) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ardenfell::shell
