#pragma once
/// Carries one value (a pixel buffer, a writer, a flag) into work that runs on another thread. It
/// does no synchronisation: its users make sure only one thread touches the value at a time, for
/// example by using it only from one serial queue after the hand-over.

#include <utility>

namespace divezuz {

template <typename T> class UncheckedBox final {
public:
    explicit UncheckedBox(T initial) : value(std::move(initial)) {}
    T value;
};

} // namespace divezuz
