#pragma once
// One counted reference to a COM interface, released when the holder goes, so that no path
// through a function can leak or over-release a reference.

#include "platform/Com.h"

#include <utility>

namespace platform {

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Adopt(Interface* pointer)
    {
        ComPtr holder;
        holder.m_pointer = pointer;
        return holder;
    }
    ComPtr(const ComPtr& other) : m_pointer(other.m_pointer)
    {
        if (m_pointer)
            m_pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~ComPtr() { Reset(); }

    Interface* Get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    void Reset()
    {
        if (Interface* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }

    // Hands the reference over to the caller.
    Interface* Detach() { return std::exchange(m_pointer, nullptr); }

    // The out-parameter of a call that hands over a new reference.
    Interface** Put()
    {
        Reset();
        return &m_pointer;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // A reference to another interface of the same object; empty when it is not offered.
    template <class Other>
    ComPtr<Other> Query(REFIID iid) const
    {
        Other* raw = nullptr;
        // A failing QueryInterface hands over nothing, whatever it left in the pointer.
        if (m_pointer && SUCCEEDED(m_pointer->QueryInterface(iid, reinterpret_cast<void**>(&raw))))
            return ComPtr<Other>::Adopt(raw);
        return {};
    }

private:
    Interface* m_pointer = nullptr;
};

} // namespace platform
