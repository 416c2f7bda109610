#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace Pipeline {

// Type-keyed registry of singleton factories; an instance is made on its
// first resolve and handed out from then on.
class ServiceContainer {
public:
    struct Registration {
        std::function<std::shared_ptr<void>(ServiceContainer&)> factory;
        std::shared_ptr<void> instance;
    };

    template <typename T>
    void registerSingleton(std::function<std::shared_ptr<T>(ServiceContainer&)> factory)
    {
        Registration registration;
        registration.factory = [typed = std::move(factory)](ServiceContainer& container) -> std::shared_ptr<void> {
            return typed(container);
        };
        registrations[std::type_index(typeid(T))] = std::move(registration);
    }

    template <typename T>
    std::shared_ptr<T> resolve()
    {
        const auto it = registrations.find(std::type_index(typeid(T)));
        if (it == registrations.end()) {
            throw std::runtime_error("Service not registered");
        }
        if (!it->second.instance) {
            // The factory may resolve other services; the map entry stays valid
            // because registering during a resolve is not done.
            auto made = it->second.factory(*this);
            it->second.instance = std::move(made);
        }
        return std::static_pointer_cast<T>(it->second.instance);
    }

private:
    std::unordered_map<std::type_index, Registration> registrations;
};

}  // namespace Pipeline
