#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "ui/async/task.h"
#include "ui/channels/messenger.h"
#include "ui/channels/value.h"
#include "ui/export.h"

namespace ui {

// Why a call over a channel gave no result. `code` is one of the codes
// below or one that the handler chose.
struct ChannelError {
    std::string code;
    std::string message;

    static constexpr const char* unavailable = "unavailable";      // nobody serves the channel
    static constexpr const char* noReply = "no-reply";             // the handler never answered
    static constexpr const char* malformed = "malformed";          // bytes that do not decode
    static constexpr const char* notImplemented = "not-implemented";  // unknown method
    static constexpr const char* badArguments = "bad-arguments";

    bool operator==(const ChannelError&) const = default;
};

struct MethodCall {
    std::string method;
    Value arguments;
};

// The answer to one method call; copyable, answered once (later answers are
// ignored). Dropping every copy unanswered answers "no reply".
class UI_API MethodResult {
public:
    explicit MethodResult(MessageReply reply);
    void success(Value result = {});
    void error(std::string code, std::string message);
    void notImplemented();

private:
    std::shared_ptr<MessageReply> _reply;
};

using MethodHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// A named channel that carries method calls: the call is the list [method,
// arguments], the answer [true, result] or [false, code, message], each
// encoded by the channel codec.
class UI_API MethodChannel {
public:
    // Without a messenger the channel uses the running engine's messenger at
    // the time of each call.
    explicit MethodChannel(std::string name, Messenger* messenger = nullptr);

    const std::string& name() const { return _name; }

    // Calls `method`; resumes on the UI thread, from the event loop, with the
    // handler's result or why there is none.
    Task<std::expected<Value, ChannelError>> invoke(std::string method, Value arguments = {}) const;

    // Serves calls on this channel; an empty handler stops serving.
    void setMethodHandler(MethodHandler handler) const;

private:
    Messenger* messenger() const;

    std::string _name;
    Messenger* _messenger;
};

}  // namespace ui
