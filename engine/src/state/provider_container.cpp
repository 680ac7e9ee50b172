#include "ui/state/provider_container.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ui {

namespace detail {

void failState(std::string_view what, std::string_view provider) {
    // Misuse of the container is a programming error with no sensible way
    // on: say what happened where a developer will see it, then stop.
    std::fprintf(stderr, "state container: %.*s %.*s\n", int(what.size()), what.data(), int(provider.size()),
                 provider.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

struct ProviderContainer::Impl {
    std::unordered_map<const ProviderBase*, Override> overrides;
    std::unordered_map<const ProviderBase*, std::unique_ptr<detail::EntryBase>> entries;
    // Creation order, for disposing the newest first.
    std::vector<const ProviderBase*> order;
    // Entries whose creation is running, to catch an entry that needs itself.
    std::unordered_set<const ProviderBase*> creating;

    void disposeEntry(const ProviderBase* provider) {
        auto it = entries.find(provider);
        if (it == entries.end()) return;
        // Taken out of the map first: a dispose callback that uses the
        // provider again gets a fresh entry instead of a half-disposed one.
        std::unique_ptr<detail::EntryBase> entry = std::move(it->second);
        entries.erase(it);
        std::erase(order, provider);
        entry->dispose();
    }
};

ProviderContainer::ProviderContainer(std::vector<Override> overrides) : _impl(new Impl) {
    for (auto& o : overrides) {
        const ProviderBase* provider = o.provider;
        _impl->overrides.insert_or_assign(provider, std::move(o));
    }
}

ProviderContainer::~ProviderContainer() {
    dispose();
    delete _impl;
}

bool ProviderContainer::exists(const ProviderBase& provider) const { return _impl->entries.contains(&provider); }

void ProviderContainer::invalidate(const ProviderBase& provider) { _impl->disposeEntry(&provider); }

void ProviderContainer::dispose() {
    while (!_impl->order.empty()) _impl->disposeEntry(_impl->order.back());
}

detail::EntryBase& ProviderContainer::entryFor(const ProviderBase& provider) {
    if (auto it = _impl->entries.find(&provider); it != _impl->entries.end()) return *it->second;

    if (!_impl->creating.insert(&provider).second)
        detail::failState("an entry needs itself while it is being created:", provider.name());
    struct Done {
        Impl* impl;
        const ProviderBase* provider;
        ~Done() { impl->creating.erase(provider); }
    } done{_impl, &provider};

    auto o = _impl->overrides.find(&provider);
    std::unique_ptr<detail::EntryBase> entry =
        o != _impl->overrides.end() ? o->second.create(*this) : provider.createEntry(*this);
    detail::EntryBase& result = *entry;
    _impl->entries.emplace(&provider, std::move(entry));
    _impl->order.push_back(&provider);
    return result;
}

}  // namespace ui
