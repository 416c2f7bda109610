/*
 * Exercises the service container, the core container built at start-up and the file service
 * through their public calls. The container tests count factory runs to tell a cached instance
 * from a new one, the start-up test compares captured console text with one exact line, and the
 * file service test pins the order of its argument checks.
 */
#include "core/Bootstrap.h"

#include "config/IConfiguration.h"
#include "core/FileService.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <stdexcept>

namespace {

struct Counter {
    int value = 0;
};

TEST(ServiceContainer, MakesEachSingletonOnceAndReplacesOnReRegistration)
{
    Pipeline::ServiceContainer container;
    int made = 0;
    container.registerSingleton<Counter>([&](Pipeline::ServiceContainer&) {
        ++made;
        return std::make_shared<Counter>();
    });
    // Keeping this pointer holds the first instance alive, so EXPECT_NE below compares two live
    // objects and not a reused address.
    const auto first = container.resolve<Counter>();
    EXPECT_EQ(first, container.resolve<Counter>());
    EXPECT_EQ(made, 1);

    // Registering the type again must drop the cached instance along with the old factory;
    // otherwise the next resolve would return first, whose value is 0 and not 42.
    container.registerSingleton<Counter>([](Pipeline::ServiceContainer&) {
        auto counter = std::make_shared<Counter>();
        counter->value = 42;
        return counter;
    });
    const auto second = container.resolve<Counter>();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->value, 42);
}

TEST(ServiceContainer, UnregisteredTypeAndFailingFactory)
{
    Pipeline::ServiceContainer container;
    try {
        container.resolve<Counter>();
        // Reached only if resolve returns, so a missing exception fails the test.
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Service not registered");
    }
    int calls = 0;
    // Throws on call 1 and succeeds on call 2: a failed creation must not be cached, and the next
    // resolve has to run the factory again.
    container.registerSingleton<Counter>([&](Pipeline::ServiceContainer&) -> std::shared_ptr<Counter> {
        if (++calls == 1) {
            throw std::runtime_error("first call fails");
        }
        return std::make_shared<Counter>();
    });
    EXPECT_THROW(container.resolve<Counter>(), std::runtime_error);
    EXPECT_NE(container.resolve<Counter>(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(Bootstrap, ContainerHandsOutTheLoadedConfiguration)
{
    // Capturing has to start before the container is built, because the loading message is printed
    // during that call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto container = Pipeline::buildCoreContainer({"no-such.toml", false, "suvr"});
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[suvr] Loading configuration from: no-such.toml [FAILED] - using default configuration\n");
    const auto config = container->resolve<IConfiguration>();
    EXPECT_EQ(config, container->resolve<IConfiguration>());
    // The 5 comes from the default configuration; getting the fallback 0 would mean that the key
    // is absent.
    EXPECT_EQ(config->getInt("processing.max_iter", 0), 5);
    EXPECT_EQ(container->resolve<Pipeline::IFileService>(), container->resolve<Pipeline::IFileService>());
}

TEST(FileService, RejectsMissingImageBeforeMissingPath)
{
    Pipeline::FileService service;
    try {
        // Image and path are both unusable here, so the message shows which check comes first.
        service.saveNormalizedImage({nullptr, ""});
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "FileService requires a spatially normalized image to save");
    }
    auto image = Common::FloatImage::New();
    Common::FloatImage::SizeType size;
    size.Fill(2);
    image->SetRegions(size);
    image->Allocate();
    try {
        service.saveNormalizedImage({image, ""});
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "FileService requires a valid output path");
    }
}

}  // namespace
