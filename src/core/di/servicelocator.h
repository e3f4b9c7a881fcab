#pragma once

#include "base/exception.h"

#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

// The process-wide registry of the long-lived services: one factory per service type, run at the
// first lookup of that type; every later lookup yields the same instance. Lookups happen on the
// program's one event loop.
class ServiceLocator {
public:
    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;

    // Registers the factory of T; nothing is created yet. A type is registered once.
    template <typename T> void registerLazySingleton(std::function<std::shared_ptr<T>()> factory) {
        const std::type_index type(typeid(T));
        if (m_entries.contains(type))
            throw Exception(QStringLiteral("%1 is already registered").arg(typeName(typeid(T))));
        m_entries.emplace(
            type, Entry{[factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); },
                        nullptr, false});
    }

    // The one instance of T, created by its factory at the first lookup. Fails for a type that
    // is not registered, and for a factory that (through others) asks for its own type.
    template <typename T> std::shared_ptr<T> get() {
        return std::static_pointer_cast<T>(instance(typeid(T)));
    }

    template <typename T> bool isRegistered() const { return m_entries.contains(std::type_index(typeid(T))); }

    // Whether T has been created already.
    template <typename T> bool isCreated() const {
        const auto it = m_entries.find(std::type_index(typeid(T)));
        return it != m_entries.end() && it->second.instance != nullptr;
    }

    // Releases every instance and factory. Only for the end of the program (see serviceLocator()).
    void clear();

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> instance;
        bool creating;
    };

    static QString typeName(const std::type_info& type);
    std::shared_ptr<void> instance(const std::type_info& type);

    std::unordered_map<std::type_index, Entry> m_entries;
};

// The program's registry. Its services are released when the application object is destroyed,
// while Qt is still fully up: their HTTP clients must go on the main thread before
// QCoreApplication ends, not during static destruction after it.
ServiceLocator& serviceLocator();

// Registers, in this order, the catalogue client, the secure storage wrapper and the analytics
// service, each with its own HTTP client where it needs one. Creates none of them.
void setupServiceLocator(ServiceLocator& locator = serviceLocator());
