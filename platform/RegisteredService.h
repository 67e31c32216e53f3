#pragma once
// One process-wide service behind an interface T (prompts, help, the core services, ...): the
// program registers its implementation when it starts and clears it at the end, tests register
// fakes for a scope. The pointer is read and written atomically, so workers may look the service
// up from any thread; whoever registers an object keeps it alive while it is registered.

#include <atomic>

namespace qs {

template <class T> class RegisteredService
{
public:
    // The registered service; null while none is.
    static T* Get() { return s_service.load(std::memory_order_acquire); }
    static void Set(T* service) { s_service.store(service, std::memory_order_release); }

    // Registers a service for the lifetime of the object and restores the previous one after.
    class Scope
    {
    public:
        explicit Scope(T* service) : m_previous(Get()) { Set(service); }
        ~Scope() { Set(m_previous); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        T* m_previous;
    };

private:
    static inline std::atomic<T*> s_service{nullptr};
};

} // namespace qs
