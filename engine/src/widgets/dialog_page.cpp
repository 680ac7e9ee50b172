#include "ui/widgets/dialog_page.h"

#include <functional>

#include "ui/accessibility/semantics.h"
#include "ui/core/pipeline.h"
#include "widgets/dialog_button.h"

namespace ui {
namespace {

class DialogPageElement final : public SingleChildElement, public accessibility::AccessibleElement {
public:
    void describeSemantics(accessibility::Semantics& s) const override {
        auto& w = widgetAs<DialogPage>();
        if (w.title.empty()) return;
        s.role = accessibility::Role::alert;
        s.name = w.title;
        s.description = w.description;
        s.states = accessibility::States::readOnly;
    }

    bool handleUnusedKey(const KeyEvent& e) override {
        if (e.control() || e.alt() || e.shift()) return false;
        if (e.key == KeyCode::enter) {
            if (inTextField()) return false;
            DialogButton* button = find([](const DialogButton& b) { return b.isDefaultButton(); });
            return button && button->pressForDialog();
        }
        if (e.key == KeyCode::escape) {
            DialogButton* button = find([](const DialogButton& b) { return b.isCancelButton(); });
            return button && button->pressForDialog();
        }
        return false;
    }

protected:
    Widget childWidget() const override { return widgetAs<DialogPage>().child; }

    Size performLayout(const BoxConstraints& c) override {
        Size s = SingleChildElement::performLayout(c);
        // After the first layout everything on the page is built, the
        // fields that focus themselves included.
        if (!_placedFocus && isActive()) {
            _placedFocus = true;
            if (!focusInside()) {
                DialogButton* button = find([](const DialogButton& b) { return b.isDefaultButton(); });
                if (button && button->canFocusForDialog()) {
                    pipelineRef().requestFocus(dynamic_cast<Element*>(button),
                                                 pipelineRef().keyboardUsed() ? FocusRing::shown : FocusRing::hidden);
                }
            }
        }
        return s;
    }

private:
    bool focusInside() const {
        Element* focused = pipelineRef().focused();
        if (!focused || !focused->isActive()) return false;
        for (Element* e = focused; e; e = e->parent()) {
            if (e == this) return true;
        }
        return false;
    }

    // A single-line field takes the text; Enter there is not a submit.
    bool inTextField() const {
        Element* focused = pipelineRef().focused();
        auto* accessible = dynamic_cast<accessibility::AccessibleElement*>(focused);
        if (!accessible) return false;
        accessibility::Semantics s;
        accessible->describeSemantics(s);
        return s.role == accessibility::Role::editableText;
    }

    DialogButton* find(const std::function<bool(const DialogButton&)>& matches) {
        DialogButton* found = nullptr;
        std::function<void(Element&)> walk = [&](Element& e) {
            if (found || !e.isActive()) return;
            if (auto* button = dynamic_cast<DialogButton*>(&e); button && matches(*button)) {
                found = button;
                return;
            }
            e.visitChildren(walk);
        };
        if (_child) walk(*_child);
        return found;
    }

    bool _placedFocus = false;
};

}  // namespace

std::unique_ptr<Element> makeElement(const DialogPage&) { return std::make_unique<DialogPageElement>(); }

}  // namespace ui
