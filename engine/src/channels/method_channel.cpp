#include "ui/channels/method_channel.h"

#include <coroutine>

namespace ui {

namespace {

// Built by appending rather than from a braced list: GCC 12 reports the
// variant's storage in an initializer list of Values as maybe uninitialised.
Bytes encodeSuccess(Value result) {
    Value::List answer;
    answer.reserve(2);
    answer.emplace_back(true);
    answer.push_back(std::move(result));
    return encodeValue(Value(std::move(answer)));
}

Bytes encodeError(std::string code, std::string message) {
    Value::List answer;
    answer.reserve(3);
    answer.emplace_back(false);
    answer.emplace_back(std::move(code));
    answer.emplace_back(std::move(message));
    return encodeValue(Value(std::move(answer)));
}

std::expected<Value, ChannelError> decodeAnswer(const Bytes& bytes) {
    auto decoded = decodeValue(bytes);
    // The pointer looks into decoded, which must stay alive while list is used.
    auto list = decoded ? decoded->asList() : nullptr;
    // Length and leading flag must agree: [true, x, y] is neither form and counts as malformed.
    if (list && list->size() == 2 && (*list)[0] == Value(true)) return (*list)[1];
    if (list && list->size() == 3 && (*list)[0] == Value(false) && (*list)[1].isString() && (*list)[2].isString()) {
        return std::unexpected(ChannelError{*(*list)[1].asString(), *(*list)[2].asString()});
    }
    return std::unexpected(ChannelError{ChannelError::malformed, "The answer is not a method result."});
}

// Waits for one answer from the messenger; resumed by the reply callback,
// which the messenger always calls from the event loop.
struct SendAwaiter {
    Messenger* messenger;
    std::string channel;
    Bytes message;
    std::expected<Bytes, DeliveryFailure> answer = std::unexpected(DeliveryFailure::noReply);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        // The callback writes through this, so the awaiter must not move or die while suspended;
        // invoke() keeps it as a local in the coroutine frame.
        messenger->send(channel, std::move(message), [this, waiter](std::expected<Bytes, DeliveryFailure> reply) {
            // Stored before resuming, because await_resume() reads it at once.
            answer = std::move(reply);
            waiter.resume();
        });
    }
    std::expected<Bytes, DeliveryFailure> await_resume() { return std::move(answer); }
};

ChannelError noEngine() { return {ChannelError::unavailable, "No engine is running."}; }

ChannelError deliveryError(DeliveryFailure failure, const std::string& channel) {
    if (failure == DeliveryFailure::noHandler)
        return {ChannelError::unavailable, "Nothing serves channel " + channel + "."};
    return {ChannelError::noReply, "Channel " + channel + " gave no answer."};
}

}  // namespace

MethodResult::MethodResult(MessageReply reply) : _reply(std::make_shared<MessageReply>(std::move(reply))) {}

void MethodResult::success(Value result) {
    if (auto reply = std::exchange(*_reply, MessageReply{})) reply(encodeSuccess(std::move(result)));
}

void MethodResult::error(std::string code, std::string message) {
    if (auto reply = std::exchange(*_reply, MessageReply{})) reply(encodeError(std::move(code), std::move(message)));
}

void MethodResult::notImplemented() { error(ChannelError::notImplemented, "The channel has no such method."); }

MethodChannel::MethodChannel(std::string name, Messenger* messenger)
    : _name(std::move(name)), _messenger(messenger) {}

Messenger* MethodChannel::messenger() const { return _messenger ? _messenger : Messenger::current(); }

Task<std::expected<Value, ChannelError>> MethodChannel::invoke(std::string method, Value arguments) const {
    Messenger* target = messenger();
    if (!target) co_return std::unexpected(noEngine());
    // Copied into the frame: the channel object may be a temporary.
    std::string channel = _name;
    Bytes call = encodeValue(Value::List{std::move(method), std::move(arguments)});
    SendAwaiter send{target, channel, std::move(call)};
    auto answer = co_await send;
    if (!answer) co_return std::unexpected(deliveryError(answer.error(), channel));
    co_return decodeAnswer(*answer);
}

void MethodChannel::setMethodHandler(MethodHandler handler) const {
    Messenger* target = messenger();
    if (!target) return;
    if (!handler) {
        target->setHandler(_name, {});
        return;
    }
    target->setHandler(_name, [handler = std::move(handler)](Bytes message, MessageReply reply) {
        MethodResult result(std::move(reply));
        auto decoded = decodeValue(message);
        auto list = decoded ? decoded->asList() : nullptr;
        if (!list || list->size() != 2 || !(*list)[0].isString()) {
            result.error(ChannelError::malformed, "The message is not a method call.");
            return;
        }
        handler(MethodCall{*(*list)[0].asString(), (*list)[1]}, result);
    });
}

}  // namespace ui
