#include "ui/core/provider_scope.h"

namespace ui {
namespace {

class ProviderScopeElement final : public SingleChildElement {
public:
    ProviderContainer* providedContainer() const override { return container_; }

protected:
    Widget childWidget() const override { return widgetAs<ProviderScope>().child; }
    void didMount() override {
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

}  // namespace ui
