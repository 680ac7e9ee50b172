#include "ui/channels/messenger.h"

#include <map>

#include "ui/async/event_loop.h"

namespace ui {

namespace {
Messenger* currentMessenger = nullptr;
}

// One pending answer. The caller's callback runs at most once, from the
// loop; when the last copy of the reply goes away unanswered, the caller is
// told that no reply will come.
struct MessageReply::State {
    ReplyCallback onReply;
    bool answered = false;

    void answer(std::expected<Bytes, DeliveryFailure> reply) {
        if (answered) return;
        answered = true;
        if (!onReply) return;
        EventLoop::instance().post([callback = std::move(onReply), reply = std::move(reply)]() mutable {
            callback(std::move(reply));
        });
    }

    ~State() { answer(std::unexpected(DeliveryFailure::noReply)); }
};

void MessageReply::operator()(Bytes reply) {
    if (_state) _state->answer(std::move(reply));
}

struct Messenger::Impl {
    std::map<std::string, MessageHandler> handlers;
};

Messenger::Messenger() : _impl(std::make_shared<Impl>()) {}

Messenger::~Messenger() {
    if (currentMessenger == this) currentMessenger = nullptr;
}

void Messenger::setHandler(const std::string& channel, MessageHandler handler) {
    if (handler) {
        _impl->handlers[channel] = std::move(handler);
    } else {
        _impl->handlers.erase(channel);
    }
}

bool Messenger::hasHandler(const std::string& channel) const { return _impl->handlers.contains(channel); }

void Messenger::send(const std::string& channel, Bytes message, ReplyCallback onReply) {
    auto state = std::make_shared<MessageReply::State>();
    state->onReply = std::move(onReply);
    // The handler is looked up when the message is delivered, not now, and
    // only if the messenger still exists then.
    std::weak_ptr<Impl> weak = _impl;
    EventLoop::instance().post([weak, channel, message = std::move(message), state = std::move(state)]() mutable {
        auto impl = weak.lock();
        MessageHandler handler;
        if (impl) {
            // A copy, so that a handler that replaces itself keeps running.
            if (auto it = impl->handlers.find(channel); it != impl->handlers.end()) handler = it->second;
        }
        if (!handler) {
            state->answer(std::unexpected(DeliveryFailure::noHandler));
            return;
        }
        handler(std::move(message), MessageReply(std::move(state)));
    });
}

Messenger* Messenger::current() { return currentMessenger; }
void Messenger::setCurrent(Messenger* messenger) { currentMessenger = messenger; }

}  // namespace ui
