/*
 * Checks that the module list puts the listing command first and that listMetricNames gives the
 * subcommand names of the remaining modules in the same order, so name i belongs to module i + 1.
 */
#include "app/MetricModuleCatalog.h"

#include "core/IMetricCLI.h"

#include <gtest/gtest.h>

namespace {

TEST(MetricRegistry, CatalogStartsWithTheListingCommand)
{
    const auto modules = Pipeline::Metrics::buildCLIModules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front()->getSubcommandName(), "metrics");
    EXPECT_EQ(modules.front()->getDescription(), "List the registered metric modules");
    const auto names = Pipeline::Metrics::listMetricNames();
    EXPECT_EQ(names.size() + 1, modules.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], modules[i + 1]->getSubcommandName());
    }
}

}  // namespace
