/*
 * Gives a subtree its provider container and finds the nearest one from a build context by walking
 * up the parents. Outside any scope, one container shared by the whole process is used.
 */
#include "ui/core/provider_scope.h"

namespace ui {
namespace {

class ProviderScopeElement final : public SingleChildElement {
public:
    ProviderContainer& container() const { return *container_; }

protected:
    Widget childWidget() const override { return widgetAs<ProviderScope>().child; }
    void didMount() override {
        // Chosen before the base class goes on, so that container() is valid once children look it
        // up.
        choose();
        SingleChildElement::didMount();
    }
    void didUpdate(const Widget& old) override {
        choose();
        SingleChildElement::didUpdate(old);
    }

private:
    void choose() {
        if (ProviderContainer* given = widgetAs<ProviderScope>().container) {
            // A given container is borrowed. An owned one made earlier is kept meanwhile, so its
            // contents return if a later update gives none.
            container_ = given;
        } else if (!owned_) {
            owned_ = std::make_unique<ProviderContainer>();
            container_ = owned_.get();
        } else {
            container_ = owned_.get();
        }
    }

    std::unique_ptr<ProviderContainer> owned_;
    ProviderContainer* container_ = nullptr;
};

}  // namespace

std::unique_ptr<Element> makeElement(const ProviderScope&) { return std::make_unique<ProviderScopeElement>(); }

ProviderContainer& containerOf(const BuildContext& context) {
    for (const Element* e = &static_cast<const Element&>(context); e; e = e->parent()) {
        if (auto* scope = dynamic_cast<const ProviderScopeElement*>(e)) return scope->container();
    }
    static ProviderContainer fallback;
    return fallback;
}

}  // namespace ui
