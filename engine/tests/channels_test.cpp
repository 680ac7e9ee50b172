/*
 * Tests the value encoding, the method calls built on it, and the window-message hooks of a plugin
 * registrar. The channel tests share one pattern: start a call or send bytes, turn the
 * process-wide event loop until an answer is there, then check that answer. Nothing is delivered
 * before the loop turns, so a test that looked at its result straight after sending would find
 * none. The codec and hook tests need no loop and check what each call returns directly.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/async/event_loop.h"
#include "ui/channels/codec.h"
#include "ui/channels/messenger.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/plugin_registrar.h"

namespace {

using ui::Value;

// Turns the shared event loop until the task is done, for at most five seconds, and records a test
// failure on a timeout. The task is taken by value, so a named task has to be moved in and must
// not be used afterwards.
template <class T>
T await(ui::Task<T> task) {
    EXPECT_TRUE(ui::EventLoop::instance().runUntil([&] { return task.done(); }, std::chrono::seconds(5)));
    return task.result();
}

TEST(ChannelCodec, RoundTripsEveryKindOfValue) {
    // Covers the edges of each kind, such as both ends of the 64-bit integer range and empty
    // containers. The string with a zero byte is built with an explicit length, 3 + 1 + 6 = 10,
    // because a plain literal would end at the zero.
    Value values[] = {
        Value(),
        Value(true),
        Value(false),
        Value(0),
        Value(-1),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(std::numeric_limits<std::int64_t>::max()),
        Value(0.0),
        Value(-2.5),
        Value(std::numeric_limits<double>::infinity()),
        Value(""),
        Value("Setup - Kavro Proxy \xe2\x80\x94 \xe2\x80\x99"),
        Value(std::string(300, 'x')),  // a length that needs two size bytes
        Value(std::string("nul\0inside", 10)),
        Value(Value::List{}),
        Value(Value::List{1, "two", 3.0, Value(), Value::List{true}}),
        Value(Value::Map{}),
        Value(Value::Map{{"x", 10.5}, {"y", -3}, {"nested", Value::Map{{"list", Value::List{1, 2}}}}}),
    };
    for (const auto& value : values) {
        auto bytes = ui::encodeValue(value);
        auto decoded = ui::decodeValue(bytes);
        // Has to be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, value);
    }
    // Integers stay integers and doubles stay doubles.
    EXPECT_TRUE(ui::decodeValue(ui::encodeValue(Value(3)))->isInt());
    EXPECT_TRUE(ui::decodeValue(ui::encodeValue(Value(3.0)))->isDouble());
    // NaN does not compare equal to itself, so it cannot join the table above, whose check is
    // equality.
    auto nan = ui::decodeValue(ui::encodeValue(Value(std::nan(""))));
    ASSERT_TRUE(nan && nan->asDouble());
    EXPECT_TRUE(std::isnan(*nan->asDouble()));
}

TEST(ChannelCodec, RejectsMalformedBytes) {
    auto good = ui::encodeValue(Value::Map{{"key", Value::List{1, "text"}}});
    // Every strict prefix is truncated.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // The lengths run from 0, the empty input, to one byte short of the whole, which is the
        // first length that would decode.
        EXPECT_FALSE(ui::decodeValue(std::span(good.data(), n)).has_value()) << n;
    }
    // A complete value with one byte left over: decoding has to use up its whole input, not just
    // find a value at the front.
    auto trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(ui::decodeValue(trailing).has_value());
    EXPECT_FALSE(ui::decodeValue(ui::Bytes{0x42}).has_value()) << "unknown type byte";
    // A list that claims far more entries than there are bytes.
    EXPECT_FALSE(ui::decodeValue(ui::Bytes{6, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0}).has_value());
    // Nesting deeper than any channel message has.
    ui::Bytes deep(10000, 6);
    // The buffer now reads 6, 1, 6, 1 and so on: 5,000 pairs, each a list whose single entry is
    // the next list.
    for (std::size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
    EXPECT_FALSE(ui::decodeValue(deep).has_value());
}

class Channels : public ::testing::Test {
protected:
    ui::Messenger messenger;
    // Declared after the messenger because it holds the messenger's address: members are destroyed
    // in reverse order, so the channel goes first.
    ui::MethodChannel channel{"test/channel", &messenger};
};

TEST_F(Channels, CallReachesTheHandlerThroughTheLoopAndRepliesThroughIt) {
    std::vector<std::string> order;
    channel.setMethodHandler([&](const ui::MethodCall& call, ui::MethodResult result) {
        order.push_back("handler " + call.method);
        EXPECT_EQ(call.arguments, (Value::Map{{"a", 1}}));
        result.success(Value::List{"ok", 2});
    });
    // Only queues the call. The handler runs while await turns the loop, which is why "after
    // invoke" comes first in the recorded order.
    auto task = channel.invoke("doIt", Value::Map{{"a", 1}});
    order.push_back("after invoke");
    EXPECT_FALSE(task.done()) << "the handler never runs inside the caller's call";
    auto answer = await(std::move(task));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (Value::List{"ok", 2}));
    EXPECT_EQ(order, (std::vector<std::string>{"after invoke", "handler doIt"}));
}

// One handler plays every outcome, chosen by method name, and each outcome must reach the caller
// as its own error code or value.
TEST_F(Channels, ErrorsReachTheCaller) {
    ui::MethodResult* kept = nullptr;
    std::optional<ui::MethodResult> later;
    channel.setMethodHandler([&](const ui::MethodCall& call, ui::MethodResult result) {
        if (call.method == "fail") return result.error("bad", "It went wrong.");
        if (call.method == "unknown") return result.notImplemented();
        if (call.method == "drop") return;  // never answered, dropped
        if (call.method == "twice") {
            result.success(1);
            result.success(2);  // ignored
            return;
        }
        if (call.method == "later") {
            // Keeps a copy that outlives the handler's own parameter, so the answer can be given
            // after the handler has returned. Setting kept also signals to the test that the
            // handler has run.
            later.emplace(result);
            kept = &*later;
        }
    });

    EXPECT_EQ(await(channel.invoke("fail")).error(), (ui::ChannelError{"bad", "It went wrong."}));
    EXPECT_EQ(await(channel.invoke("unknown")).error().code, ui::ChannelError::notImplemented);
    EXPECT_EQ(await(channel.invoke("drop")).error().code, ui::ChannelError::noReply);
    EXPECT_EQ(*await(channel.invoke("twice")), Value(1));

    auto pending = channel.invoke("later");
    // Waits for the handler, not for the task: the task cannot finish until the kept result is
    // answered below.
    ui::EventLoop::instance().runUntil([&] { return kept != nullptr; }, std::chrono::seconds(5));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(pending.done());
    kept->success("done later");
    EXPECT_EQ(*await(std::move(pending)), Value("done later"));

    // No handler is set under this name, and the code differs from the one for a handler that
    // drops its result.
    ui::MethodChannel nobody("test/nobody", &messenger);
    EXPECT_EQ(await(nobody.invoke("anything")).error().code, ui::ChannelError::unavailable);
}

TEST_F(Channels, MalformedMessagesAreAnsweredNotCrashedOn) {
    channel.setMethodHandler([](const ui::MethodCall&, ui::MethodResult result) { result.success(); });
    std::optional<std::expected<ui::Bytes, ui::DeliveryFailure>> reply;
    // Sends raw bytes through the messenger, because invoke would encode a proper call. The first
    // byte is the one the codec test uses as an unknown type.
    messenger.send("test/channel", ui::Bytes{0x42, 0x42}, [&](auto answer) { reply = std::move(answer); });
    ui::EventLoop::instance().runUntil([&] { return reply.has_value(); }, std::chrono::seconds(5));
    ASSERT_TRUE(reply && reply->has_value());
    // The first star opens the optional (an answer came), the second the expected (it holds bytes,
    // not a delivery failure).
    auto decoded = ui::decodeValue(**reply);
    ASSERT_TRUE(decoded && decoded->asList());
    EXPECT_EQ((*decoded->asList())[1], Value(ui::ChannelError::malformed));
}

TEST_F(Channels, AMessengerThatGoesAwayAnswersNoHandler) {
    std::optional<std::expected<ui::Bytes, ui::DeliveryFailure>> reply;
    {
        // The messenger is destroyed before the loop has turned, so the message is still waiting
        // although "x" has a handler. The reply variable lives outside this block because the
        // callback fills it in later.
        ui::Messenger shortLived;
        shortLived.setHandler("x", [](ui::Bytes, ui::MessageReply reply) { reply(ui::Bytes{}); });
        shortLived.send("x", {}, [&](auto answer) { reply = std::move(answer); });
    }
    ui::EventLoop::instance().runUntil([&] { return reply.has_value(); }, std::chrono::seconds(5));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->error(), ui::DeliveryFailure::noHandler);
}

TEST(PluginRegistrarHooks, OfferedInOrderUntilOneHandles) {
    ui::Messenger messenger;
    ui::PluginRegistrar registrar("test", messenger, [] { return HWND(nullptr); });
    std::vector<int> seen;
    // An empty optional passes the message on to the next hook, while a value ends the round and
    // becomes the result. The returned handle is what removes the hook later.
    auto first = registrar.addTopLevelMessageHook([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        seen.push_back(1);
        if (message == WM_USER) return 42;
        return std::nullopt;
    });
    registrar.addTopLevelMessageHook([&](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> {
        seen.push_back(2);
        return std::nullopt;
    });
    EXPECT_EQ(registrar.offerTopLevelMessage(nullptr, WM_USER, 0, 0), std::optional<LRESULT>(42));
    EXPECT_EQ(seen, (std::vector<int>{1}));
    // Neither hook handles this message, so both run and append 1 and 2. After the removal below,
    // WM_USER reaches only the second hook, which appends the last 2.
    EXPECT_EQ(registrar.offerTopLevelMessage(nullptr, WM_USER + 1, 0, 0), std::nullopt);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
    registrar.removeTopLevelMessageHook(first);
    EXPECT_EQ(registrar.offerTopLevelMessage(nullptr, WM_USER, 0, 0), std::nullopt);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

TEST(PluginRegistrarHooks, KeptStateGoesWithTheRegistrar) {
    ui::Messenger messenger;
    auto state = std::make_shared<int>(7);
    std::weak_ptr<int> watch = state;
    {
        ui::PluginRegistrar registrar("test", messenger, [] { return HWND(nullptr); });
        // Moved, not copied: a copy left in state would keep the integer alive past the block, and
        // watch would not expire.
        registrar.keepAlive(std::move(state));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
