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

ProviderContainer::ProviderContainer(std::vector<Override> overrides) : impl_(new Impl) {
    for (auto& o : overrides) {
        const ProviderBase* provider = o.provider;
        impl_->overrides.insert_or_assign(provider, std::move(o));
    }
}

ProviderContainer::~ProviderContainer() {
    dispose();
    delete impl_;
}

bool ProviderContainer::exists(const ProviderBase& provider) const { return impl_->entries.contains(&provider); }

void ProviderContainer::invalidate(const ProviderBase& provider) { impl_->disposeEntry(&provider); }

void ProviderContainer::dispose() {
    while (!impl_->order.empty()) impl_->disposeEntry(impl_->order.back());
}

detail::EntryBase& ProviderContainer::entryFor(const ProviderBase& provider) {
    if (auto it = impl_->entries.find(&provider); it != impl_->entries.end()) return *it->second;

    if (!impl_->creating.insert(&provider).second)
        detail::failState("an entry needs itself while it is being created:", provider.name());
    struct Done {
        Impl* impl;
        const ProviderBase* provider;
        ~Done() { impl->creating.erase(provider); }
    } done{impl_, &provider};

    auto o = impl_->overrides.find(&provider);
    std::unique_ptr<detail::EntryBase> entry =
        o != impl_->overrides.end() ? o->second.create(*this) : provider.createEntry(*this);
    detail::EntryBase& result = *entry;
    impl_->entries.emplace(&provider, std::move(entry));
    impl_->order.push_back(&provider);
    return result;
}

}  // namespace ui
