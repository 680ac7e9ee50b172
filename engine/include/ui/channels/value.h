#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

// The value that travels over message channels: null, a bool, a 64-bit
// integer, a double, a UTF-8 string, a list or a map with string keys. It is
// deliberately small: plug-ins and the application agree on shapes built
// from these, and the codec (codec.h) turns them into bytes and back.
class Value {
public:
    using List = std::vector<Value>;
    using Map = std::map<std::string, Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : _data(b) {}
    // Every integer type becomes an int64; without this template an int
    // would be ambiguous between bool, int64 and double.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) : _data(static_cast<std::int64_t>(i)) {}
    Value(double d) : _data(d) {}
    Value(const char* s) : _data(std::string(s)) {}
    Value(std::string s) : _data(std::move(s)) {}
    Value(List list) : _data(std::move(list)) {}
    Value(Map map) : _data(std::move(map)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(_data); }
    bool isBool() const { return std::holds_alternative<bool>(_data); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(_data); }
    bool isDouble() const { return std::holds_alternative<double>(_data); }
    bool isString() const { return std::holds_alternative<std::string>(_data); }
    bool isList() const { return std::holds_alternative<List>(_data); }
    bool isMap() const { return std::holds_alternative<Map>(_data); }

    // Typed access: a pointer to the held value, or nullptr when the value
    // holds another type.
    const bool* asBool() const { return std::get_if<bool>(&_data); }
    const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&_data); }
    const double* asDouble() const { return std::get_if<double>(&_data); }
    const std::string* asString() const { return std::get_if<std::string>(&_data); }
    const List* asList() const { return std::get_if<List>(&_data); }
    const Map* asMap() const { return std::get_if<Map>(&_data); }

    // A number as a double, whether it was sent as an integer or a double.
    const double* asNumber(double& storage) const {
        if (auto d = asDouble()) return d;
        if (auto i = asInt()) {
            storage = static_cast<double>(*i);
            return &storage;
        }
        return nullptr;
    }

    // The entry `key` of a map; nullptr when this is no map or has no such key.
    const Value* find(const std::string& key) const {
        auto map = asMap();
        if (!map) return nullptr;
        auto it = map->find(key);
        return it == map->end() ? nullptr : &it->second;
    }

    bool operator==(const Value&) const = default;

    using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map>;
    const Data& data() const { return _data; }

private:
    Data _data;
};

}  // namespace ui
