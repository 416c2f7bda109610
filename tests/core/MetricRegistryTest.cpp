/*
 * Checks which module registrations the registry accepts and what it reports afterwards. The valid
 * ones share a single factory, since the tests look at names, order and counts and not at what a
 * CLI does.
 */
#include "core/MetricRegistry.h"

#include "core/IMetricCLI.h"
#include "core/MetricsCLI.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Pipeline::Metrics::MetricModuleRegistration;
using Pipeline::Metrics::MetricRegistry;

std::shared_ptr<Pipeline::Metrics::IMetricCLI> makeList()
{
    return Pipeline::Metrics::List::createCLI([] { return std::vector<std::string>{}; });
}

TEST(MetricRegistry, RejectsBadRegistrationsAndLeavesRegistryUnchanged)
{
    struct Case {
        MetricModuleRegistration registration;
        std::string message;
    };
    const Case cases[] = {
        {{"", true, &makeList}, "Metric module name must be non-empty"},
        {{"x", true, nullptr}, "Metric module must provide a CLI factory"},
        {{"suvr", true, &makeList}, "Metric module already registered: suvr"},
    };
    // Each case gets a new registry that already holds suvr, which makes the third case a
    // duplicate. A size of 1 afterwards shows that the rejected entry was not stored.
    for (const auto& c : cases) {
        MetricRegistry registry;
        registry.registerModule({"suvr", true, &makeList});
        try {
            registry.registerModule(c.registration);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(registry.listMetricNames(), std::vector<std::string>{"suvr"});
        EXPECT_EQ(registry.createCLIModules().size(), 1u);
    }
}

TEST(MetricRegistry, ListsOnlyListedNamesInRegistrationOrder)
{
    MetricRegistry registry;
    registry.registerModule({"zeta", true, &makeList});
    registry.registerModule({"hidden", false, &makeList});
    registry.registerModule({"alpha", true, &makeList});
    // The entry registered with false is left out of the names, yet a CLI is still created for it,
    // hence 2 names and 3 modules. Having zeta before alpha rules out sorting.
    EXPECT_EQ(registry.listMetricNames(), (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(registry.createCLIModules().size(), 3u);
}

}  // namespace
