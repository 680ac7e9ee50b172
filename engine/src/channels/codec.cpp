#include "ui/channels/codec.h"

#include <bit>
#include <cstring>

namespace ui {
namespace {

// These numbers are the byte format itself, so renumbering breaks bytes already encoded. A bool is
// told by its tag alone and has no content.
enum class Tag : std::uint8_t { null = 0, falseValue = 1, trueValue = 2, int64 = 3, float64 = 4, string = 5, list = 6, map = 7 };

// Channels only ever carry small values; the limit keeps a hostile or broken
// byte string from recursing the decoder off the stack.
constexpr int kMaxDepth = 64;

class Writer {
public:
    explicit Writer(Bytes& out) : _out(out) {}

    void tag(Tag t) { _out.push_back(static_cast<std::uint8_t>(t)); }

    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) _out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // Sizes as LEB128, so short strings and lists cost one byte.
    void size(std::size_t n) {
        do {
            std::uint8_t b = n & 0x7F;
            n >>= 7;
            _out.push_back(n ? (b | 0x80) : b);
        } while (n);
    }

    void text(const std::string& s) {
        size(s.size());
        _out.insert(_out.end(), s.begin(), s.end());
    }

    void value(const Value& v) {
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    tag(Tag::null);
                } else if constexpr (std::is_same_v<T, bool>) {
                    tag(x ? Tag::trueValue : Tag::falseValue);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    tag(Tag::int64);
                    u64(static_cast<std::uint64_t>(x));
                } else if constexpr (std::is_same_v<T, double>) {
                    tag(Tag::float64);
                    // The bit pattern is copied as it is, so infinities and negative zero survive
                    // the trip.
                    u64(std::bit_cast<std::uint64_t>(x));
                } else if constexpr (std::is_same_v<T, std::string>) {
                    tag(Tag::string);
                    text(x);
                } else if constexpr (std::is_same_v<T, Value::List>) {
                    tag(Tag::list);
                    size(x.size());
                    for (const auto& item : x) value(item);
                } else {
                    // What is left is the map; its keys are bare text, without a tag.
                    tag(Tag::map);
                    size(x.size());
                    for (const auto& [key, item] : x) {
                        text(key);
                        value(item);
                    }
                }
            },
            v.data());
    }

private:
    Bytes& _out;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : _in(in) {}

    bool atEnd() const { return _pos == _in.size(); }

    std::optional<std::uint8_t> byte() {
        if (_pos >= _in.size()) return std::nullopt;
        return _in[_pos++];
    }

    std::optional<std::uint64_t> u64() {
        if (_in.size() - _pos < 8) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(_in[_pos + i]) << (8 * i);
        _pos += 8;
        return v;
    }

    std::optional<std::size_t> size() {
        std::uint64_t n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            auto b = byte();
            if (!b) return std::nullopt;
            n |= std::uint64_t(*b & 0x7F) << shift;
            if (!(*b & 0x80)) {
                // A count can never exceed the bytes that are left: every
                // entry takes at least one byte. This also stops a forged
                // count from reserving gigabytes.
                if (n > _in.size() - _pos) return std::nullopt;
                return static_cast<std::size_t>(n);
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> text() {
        auto n = size();
        if (!n) return std::nullopt;
        std::string s(reinterpret_cast<const char*>(_in.data() + _pos), *n);
        _pos += *n;
        return s;
    }

    std::optional<Value> value(int depth) {
        // The outermost value has depth 0, so one inside 64 containers still decodes and one
        // inside 65 does not.
        if (depth > kMaxDepth) return std::nullopt;
        auto t = byte();
        if (!t) return std::nullopt;
        switch (static_cast<Tag>(*t)) {
            case Tag::null: return Value();
            case Tag::falseValue: return Value(false);
            case Tag::trueValue: return Value(true);
            case Tag::int64: {
                auto v = u64();
                if (!v) return std::nullopt;
                return Value(static_cast<std::int64_t>(*v));
            }
            case Tag::float64: {
                auto v = u64();
                if (!v) return std::nullopt;
                return Value(std::bit_cast<double>(*v));
            }
            case Tag::string: {
                auto s = text();
                if (!s) return std::nullopt;
                return Value(std::move(*s));
            }
            case Tag::list: {
                auto n = size();
                if (!n) return std::nullopt;
                Value::List list;
                list.reserve(*n);
                for (std::size_t i = 0; i < *n; ++i) {
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    list.push_back(std::move(*item));
                }
                return Value(std::move(list));
            }
            case Tag::map: {
                auto n = size();
                if (!n) return std::nullopt;
                Value::Map map;
                for (std::size_t i = 0; i < *n; ++i) {
                    auto key = text();
                    if (!key) return std::nullopt;
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    // When a key comes twice, the later entry wins.
                    map.insert_or_assign(std::move(*key), std::move(*item));
                }
                return Value(std::move(map));
            }
        }
        // Reached for a tag byte above 7, which matches no case.
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> _in;
    std::size_t _pos = 0;
};

}  // namespace

Bytes encodeValue(const Value& value) {
    Bytes out;
    Writer(out).value(value);
    return out;
}

std::optional<Value> decodeValue(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    auto v = reader.value(0);
    // Bytes left over after one complete value make the whole input invalid.
    if (!v || !reader.atEnd()) return std::nullopt;
    return v;
}

}  // namespace ui
