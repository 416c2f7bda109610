#pragma once

#include <cstdlib>
#include <string>

namespace TestSupport {

// Sets an environment variable for the life of the object (programs the test
// starts inherit it) and restores the earlier value afterwards.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string variable, const std::string& value) : name(std::move(variable))
    {
        if (const char* old = std::getenv(name.c_str())) {
            previous = old;
            hadPrevious = true;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (hadPrevious) {
            ::setenv(name.c_str(), previous.c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::string previous;
    bool hadPrevious = false;
};

}  // namespace TestSupport
