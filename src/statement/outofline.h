// A member a value type seldom sets, held behind a pointer so that the
// objects without it stay small. Reading an unset one gives a default value
// without allocating; edit() makes it on first write. Copies are deep.
#pragma once

#include <memory>

template <typename T> class OutOfLine {
public:
    OutOfLine() = default;
    OutOfLine(const OutOfLine &other)
        : value(other.value ? std::make_unique<T>(*other.value) : nullptr) {}
    OutOfLine(OutOfLine &&) noexcept = default;
    OutOfLine &operator=(const OutOfLine &other) {
        if (this != &other)
            value = other.value ? std::make_unique<T>(*other.value) : nullptr;
        return *this;
    }
    OutOfLine &operator=(OutOfLine &&) noexcept = default;
    ~OutOfLine() = default;

    const T &operator*() const { return value ? *value : unset(); }
    const T *operator->() const { return &**this; }
    T &edit() {
        if (!value)
            value = std::make_unique<T>();
        return *value;
    }

private:
    static const T &unset() {
        static const T empty;
        return empty;
    }

    std::unique_ptr<T> value;
};
