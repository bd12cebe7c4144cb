/*
 * Every copy of a Responder shares one State, so the first resolve or reject on any copy, from any
 * thread, wins through the atomic exchange.
 */
#include "shell/responder.hpp"

#include <atomic>

namespace ardenfell::shell {

struct Responder::State {
    Deliver deliver;
    std::atomic<bool> answered{false};
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

void Responder::resolve(const Json& value) const {
    // A default-constructed responder has no state, so answering it does nothing.
    if (state_ && !state_->answered.exchange(true))
        state_->deliver(true, value);
}

void Responder::reject(const Json& value) const {
    if (state_ && !state_->answered.exchange(true))
        state_->deliver(false, value);
}

bool Responder::answered() const {
    return state_ && state_->answered.load();
}

}  // namespace ardenfell::shell
