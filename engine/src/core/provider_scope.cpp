/*
 * Gives a subtree its provider container, either the one named in the widget or one the element
 * creates and owns.
 */
#include "ui/core/provider_scope.h"

namespace ui {
namespace {

class ProviderScopeElement final : public SingleChildElement {
public:
    ProviderContainer* providedContainer() const override { return _container; }

protected:
    Widget childWidget() const override { return widgetAs<ProviderScope>().child; }
    void didMount() override {
        // Chosen first, so providedContainer() is not null while the base class does its part.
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
            _container = given;
        } else if (!_owned) {
            // Made once, on first need, and kept while a given container is in use, so going back
            // to none finds the same one.
            _owned = std::make_unique<ProviderContainer>();
            _container = _owned.get();
        } else {
            _container = _owned.get();
        }
    }

    std::unique_ptr<ProviderContainer> _owned;
    ProviderContainer* _container = nullptr;
};

}  // namespace

std::unique_ptr<Element> makeElement(const ProviderScope&) { return std::make_unique<ProviderScopeElement>(); }

}  // namespace ui
