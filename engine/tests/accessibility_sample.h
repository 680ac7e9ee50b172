/*
 * Builds a small form whose content comes from one state object. The build method turns the
 * counter, the progress, the two flags, the title and the two text controllers into widgets. The
 * Count button and the eye button change that state through setState, which leads to a rebuild,
 * and a test can do the same from outside. The keys on the widgets let a test find them, while the
 * accessible names are what the tree should report. The page is handed out wrapped in the test
 * theme, from which it takes its text styles.
 */
#pragma once

// A page made of every widget a screen reader reads, laid out like the
// wizard's details page, with a counter button and a progress the tests
// move. Shown in-process by the accessibility tests and in a window of its
// own by sample_window.exe, which another process reads.

#include <memory>
#include <optional>
#include <string>

#include "test_theme.h"
#include "ui/core/component.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"

namespace accessibility_sample {

using namespace ui;

// Shared by the validator and the tests, which expect this exact text twice: as the field's
// description and as the name of the message below it.
inline constexpr const char* kDomainMessage = "Enter a domain such as pbx.example.kavro.cloud";
inline constexpr std::size_t kLogLines = 30;
// The list is 4 * 20 = 80 high and its 30 rows take 600, so four lines are in view and the rest
// must be scrolled to.
inline constexpr float kLogRow = 20;

// Only 1 takes the singular: 0 gives "Pressed 0 times" and 1 gives "Pressed 1 time". Tests look
// the text up by this wording.
inline std::string pressedText(int presses) {
    return "Pressed " + std::to_string(presses) + (presses == 1 ? " time" : " times");
}

// Carries no settings, since what varies lives in PageState. createState is only declared here
// because its body needs PageState complete, and PageState in turn names Page as its template
// argument.
struct Page {
    std::unique_ptr<StateBase> createState() const;
};

struct PageState : State<Page> {
    int presses = 0;
    // A fraction of the whole, not a percentage: 0.25 is read out as "25%".
    float progress = 0.25f;
    // One flag sets the field's masking, the eye's icon and the eye's name, so the three change
    // together in a rebuild.
    bool keyShown = false;
    // Starts false so that the page has an unavailable button. Next has a handler even then, so
    // this flag alone is what disables it.
    bool nextEnabled = false;
    std::string title = "PBX Connection Details";
    // The controllers belong to the state, so typed text outlives a rebuild. The fields hold plain
    // pointers to them.
    TextEditingController domain;
    TextEditingController key;

    // Children are listed in the order a reader should meet them, and the first tree test compares
    // nodes by position. Adding, removing or moving a widget here means changing that test's table
    // too.
    Widget build(BuildContext& context) override {
        const TextTheme& text = themeOf(context).data.textTheme;
        return Padding{
            EdgeInsets::all(24),
            Column{
                .crossAxis = CrossAxis::stretch,
                .children = {
                    Keyed{"title", Text{title, text.titleMedium}},
                    Gap{8},
                    Row{.children = {Keyed{"success", Icon{.icon = IconKind::checkCircle, .size = 20, .accessibleName = "Success"}},
                                     Gap{8},
                                     Icon{IconKind::info, 20},
                                     Gap{8},
                                     Keyed{"pressed", Text{pressedText(presses)}}}},
                    Gap{8},
                    Text{"PBX Domain", text.labelLarge},
                    Keyed{"domain", TextField{.controller = &domain,
                                              .hint = "pbx.example.kavro.cloud",
                                              .validator = [](const std::string& v) -> std::optional<std::string> {
                                                  // Any dot will do: "nodot" gets the message and
                                                  // "pbx.example.kavro.cloud" passes. Empty text has
                                                  // no dot either, yet an untouched field is expected
                                                  // to show no message.
                                                  if (v.find('.') == std::string::npos) return kDomainMessage;
                                                  return std::nullopt;
                                              },
                                              .accessibleName = "PBX Domain"}},
                    Gap{8},
                    Text{"Tunnel Auth Key", text.labelLarge},
                    Keyed{"key", TextField{.controller = &key,
                                           .hint = "Paste the tunnel auth key",
                                           .obscureText = !keyShown,
                                           .suffix = Keyed{"eye", IconButton{.icon = keyShown ? IconKind::visibilityOff : IconKind::visibility,
                                                                             .onPressed = [this] { setState([this] { keyShown = !keyShown; }); },
                                                                             .iconSize = 18,
                                                                             .accessibleName = keyShown ? "Hide key" : "Show key"}},
                                           .accessibleName = "Tunnel Auth Key"}},
                    Gap{8},
                    Keyed{"progress", ProgressBar{.value = progress, .height = 8, .accessibleName = "Installation progress"}},
                    Gap{8},
                    Keyed{"log", SizedBox{.height = 4 * kLogRow,
                                          .child = ListView{.itemCount = kLogLines,
                                                            .itemBuilder = [](std::size_t i) -> Widget {
                                                                // The number is the row's index from 0, so the name
                                                                // of an item tells a test how far the list has
                                                                // scrolled.
                                                                return Text{"line " + std::to_string(i)};
                                                            },
                                                            .itemExtent = kLogRow,
                                                            .accessibleName = "Installation log"}}},
                    Gap{8},
                    Keyed{"path", SelectableText{"C:\\KavroProxy\\logs\\service.log"}},
                    Gap{8},
                    Row{.mainAxis = MainAxis::end,
                        .spacing = 12,
                        .children = {Keyed{"count", FilledButton{"Count", [this] { setState([this] { ++presses; }); }}},
                                     Keyed{"next", FilledButton{.label = "Next", .onPressed = [] {}, .enabled = nextEnabled}}}},
                }}};
    }
};

// Stands after PageState because make_unique needs the full type, and is inline because the header
// may be included from several source files.
inline std::unique_ptr<StateBase> Page::createState() const { return std::make_unique<PageState>(); }

inline Widget page() { return test_theme::themed(Page{}); }

}  // namespace accessibility_sample
