/*
 * Turns typed calls into named messages on the plug-in's channel, and the answers back into typed
 * values. Calls that only succeed or fail go through `_call` and yes-or-no questions through
 * `_ask`, while the bounds and the title are decoded where they are asked for. A channel error
 * reaches the caller unchanged, and an answer of the wrong type becomes an error of the same kind,
 * so callers handle one error type. Close requests travel the other way, over a second channel.
 */
#include "window_control/client.h"

#include "window_control/protocol.h"

namespace window_control {

namespace {

namespace p = protocol;

// For a call that the plug-in answered, but with a value of the wrong type, for example
// "Unexpected answer to getTitle.".
ui::ChannelError unexpectedAnswer(const std::string& method) {
    return {ui::ChannelError::malformed, "Unexpected answer to " + method + "."};
}

}  // namespace

WindowControl::WindowControl(ui::Messenger* messenger)
    : _channel(p::kChannel, messenger), _applicationChannel(p::kApplicationChannel, messenger) {}

// The parameters are taken by value because this is a coroutine: its frame must own them while it
// is suspended. Only `this` is not copied, so the WindowControl has to outlive the task. The
// content of a successful answer is ignored.
Result<void> WindowControl::_call(std::string method, ui::Value arguments) const {
    auto answer = co_await _channel.invoke(std::move(method), std::move(arguments));
    if (!answer) co_return std::unexpected(answer.error());
    co_return std::expected<void, ui::ChannelError>{};
}

Result<bool> WindowControl::_ask(std::string method) const {
    // The name is copied here, not moved as in `_call`, because the error below may still need it.
    auto answer = co_await _channel.invoke(method);
    if (!answer) co_return std::unexpected(answer.error());
    if (auto b = answer->asBool()) co_return *b;
    co_return std::unexpected(unexpectedAnswer(method));
}

Result<bool> WindowControl::ensureInitialized() const { return _ask(p::kEnsureInitialized); }
// Asks once and does not repeat the question: while the plug-in serves no window, the caller gets
// the no-window error.
Result<void> WindowControl::waitUntilReadyToShow() const { return _call(p::kWaitUntilReadyToShow, {}); }

Result<void> WindowControl::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) const {
    return _call(p::kSetTitleBarStyle, ui::Value::Map{{"style", style == TitleBarStyle::normal ? "normal" : "hidden"},
                                                      {"windowButtonVisibility", windowButtonVisibility}});
}

Result<bool> WindowControl::isFullScreen() const { return _ask(p::kIsFullScreen); }
Result<void> WindowControl::setFullScreen(bool value) const {
    return _call(p::kSetFullScreen, ui::Value::Map{{"value", value}});
}
Result<bool> WindowControl::isMaximized() const { return _ask(p::kIsMaximized); }
Result<void> WindowControl::maximize() const { return _call(p::kMaximize, {}); }
Result<void> WindowControl::unmaximize() const { return _call(p::kUnmaximize, {}); }
Result<bool> WindowControl::isMinimized() const { return _ask(p::kIsMinimized); }
Result<void> WindowControl::minimize() const { return _call(p::kMinimize, {}); }
Result<void> WindowControl::restore() const { return _call(p::kRestore, {}); }

Result<Bounds> WindowControl::getBounds() const {
    auto answer = co_await _channel.invoke(p::kGetBounds);
    if (!answer) co_return std::unexpected(answer.error());
    Bounds bounds;
    // The two arrays run in parallel: entry i of one belongs to entry i of the other, and the
    // loop's 4 is the length of both.
    double* fields[] = {&bounds.x, &bounds.y, &bounds.width, &bounds.height};
    const char* keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto value = answer->find(keys[i]);
        // The pointer that asNumber returns may lead into this variable, so the number is read out
        // before the iteration ends.
        double storage = 0;
        auto n = value ? value->asNumber(storage) : nullptr;
        // A missing key and a value that is no number end the same way: the whole call fails, and
        // bounds filled in only partly are never returned.
        if (!n) co_return std::unexpected(unexpectedAnswer(p::kGetBounds));
        *fields[i] = *n;
    }
    co_return bounds;
}

Result<void> WindowControl::setBounds(Bounds bounds) const {
    return _call(p::kSetBounds, ui::Value::Map{{"x", bounds.x},
                                               {"y", bounds.y},
                                               {"width", bounds.width},
                                               {"height", bounds.height},
                                               {"animate", false}});
}

// Leaves out x and y, which the plug-in then keeps. Reading the bounds first and sending them back
// would undo a move made in between.
Result<void> WindowControl::setSize(double width, double height) const {
    return _call(p::kSetBounds, ui::Value::Map{{"width", width}, {"height", height}, {"animate", false}});
}

Result<void> WindowControl::setPosition(double x, double y) const {
    return _call(p::kSetBounds, ui::Value::Map{{"x", x}, {"y", y}, {"animate", false}});
}

Result<void> WindowControl::setTitle(std::string title) const {
    return _call(p::kSetTitle, ui::Value::Map{{"title", std::move(title)}});
}

Result<std::string> WindowControl::getTitle() const {
    auto answer = co_await _channel.invoke(p::kGetTitle);
    if (!answer) co_return std::unexpected(answer.error());
    // Copies the text out, as the answer it belongs to goes away with the coroutine.
    if (auto text = answer->asString()) co_return *text;
    co_return std::unexpected(unexpectedAnswer(p::kGetTitle));
}

Result<bool> WindowControl::isResizable() const { return _ask(p::kIsResizable); }
Result<void> WindowControl::setResizable(bool value) const {
    return _call(p::kSetResizable, ui::Value::Map{{"value", value}});
}
Result<bool> WindowControl::isMaximizable() const { return _ask(p::kIsMaximizable); }
Result<void> WindowControl::setMaximizable(bool value) const {
    return _call(p::kSetMaximizable, ui::Value::Map{{"value", value}});
}
Result<void> WindowControl::show() const { return _call(p::kShow, {}); }
Result<bool> WindowControl::isVisible() const { return _ask(p::kIsVisible); }
Result<void> WindowControl::focus() const { return _call(p::kFocus, {}); }
Result<bool> WindowControl::isFocused() const { return _ask(p::kIsFocused); }
Result<void> WindowControl::setClosable(bool value) const {
    return _call(p::kSetClosable, ui::Value::Map{{"value", value}});
}

void WindowControl::setCloseRequestHandler(std::function<void()> decide) const {
    // Removes the handler altogether instead of installing an empty one, because the plug-in asks
    // only while something serves this channel.
    if (!decide) return _applicationChannel.setMethodHandler({});
    _applicationChannel.setMethodHandler(
        [decide = std::move(decide)](const ui::MethodCall& call, ui::MethodResult result) {
            if (call.method != p::kCloseRequested) return result.notImplemented();
            // The answer goes out only after `decide` has returned, so closes that arrive while it
            // runs belong to the same request. If it ends the process, no answer is sent.
            decide();
            result.success();
        });
}

// For none the value is left out of the message. Otherwise it is passed on as given, so keeping it
// from 0 to 1 is up to the caller.
Result<void> WindowControl::setTaskbarProgress(TaskbarProgressState state, double value) const {
    if (state == TaskbarProgressState::none) return _call(p::kSetTaskbarProgress, ui::Value::Map{{"state", "none"}});
    return _call(p::kSetTaskbarProgress,
                 ui::Value::Map{{"state", state == TaskbarProgressState::normal ? "normal" : "error"}, {"value", value}});
}

}  // namespace window_control
