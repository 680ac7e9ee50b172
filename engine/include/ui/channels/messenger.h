#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "ui/channels/codec.h"
#include "ui/export.h"

namespace ui {

// The answer a handler gives to one message. Call it once, now or later, on
// the UI thread. A handler that drops it without calling it answers "no
// reply", so a caller never waits forever.
class UI_API MessageReply {
public:
    MessageReply() = default;
    void operator()(Bytes reply);
    explicit operator bool() const { return bool(_state); }

    struct State;

private:
    friend class Messenger;
    explicit MessageReply(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

using MessageHandler = std::function<void(Bytes message, MessageReply reply)>;

// Why a message got no answer.
enum class DeliveryFailure {
    noHandler,  // nobody serves the channel
    noReply,    // the handler dropped the reply without answering
};
using ReplyCallback = std::function<void(std::expected<Bytes, DeliveryFailure> reply)>;

// Named channels inside one process, between the application module and the
// plug-ins. Both directions go through the event loop: a handler runs from
// the loop after the send returns, and the reply reaches the caller from the
// loop after the handler answered. Neither side ever runs inside the other's
// call, whatever the handler does. UI thread only.
class UI_API Messenger {
public:
    Messenger();
    ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    // Serves `channel` with `handler`; an empty handler stops serving it.
    void setHandler(const std::string& channel, MessageHandler handler);
    bool hasHandler(const std::string& channel) const;

    void send(const std::string& channel, Bytes message, ReplyCallback onReply);

    // The messenger of the running engine, which the application's channels
    // use when they are given none; nullptr while no engine runs.
    static Messenger* current();
    static void setCurrent(Messenger* messenger);

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};

}  // namespace ui
