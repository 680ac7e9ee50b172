#include "e2e_environment.h"

#include <gtest/gtest.h>

#include <memory>

namespace e2e {

namespace {

std::unique_ptr<SystemStandIns> installed;

class StandInEnvironment : public ::testing::Environment {
public:
    void SetUp() override { installed = std::make_unique<SystemStandIns>(); }
    void TearDown() override { installed.reset(); }
};

[[maybe_unused]] auto* environment = ::testing::AddGlobalTestEnvironment(new StandInEnvironment);

}  // namespace

SystemStandIns& standIns() { return *installed; }

}  // namespace e2e
