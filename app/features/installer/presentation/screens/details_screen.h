#pragma once

#include <memory>

#include "ui/core/component.h"
#include "ui/core/widget.h"
#include "ui/widgets/text_editing.h"

namespace kavro {

// The second page: the PBX domain and the tunnel auth key, checked as the
// user types. "Next" is enabled only while both are acceptable and starts
// the installation.
struct DetailsScreen {
    std::unique_ptr<ui::StateBase> createState() const;
};

class DetailsScreenState final : public ui::State<DetailsScreen> {
public:
    ui::Widget build(ui::BuildContext& context) override;

    // Both texts pass their validators.
    bool _isValid() const;
    bool obscureKey() const { return _obscureKey; }

private:
    void _startInstall();

    ui::TextEditingController _domain;
    ui::TextEditingController _key;
    bool _obscureKey = true;
};

}  // namespace kavro
