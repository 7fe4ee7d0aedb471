// A value, or the reason there is none: how the program's functions say
// that they failed.  A failure carries the text the user is shown (the
// step, the path as printed, the system's message) and the errno value (0
// when the failure did not come from the system).
//
//     Expected<RunResult> r = ReadResultFile(folder);
//     if (!r)
//         return Diag("%s", qPrintable(r.error().Text));
//     use(*r);
//
// Expected<void> is the answer of a step that gives nothing back.
#pragma once

#include <QString>

#include <cassert>
#include <cstring>
#include <optional>
#include <utility>

struct Failure {
    QString Text;
    int Code = 0;
};

inline Failure Fail(QString text, int code = 0) { return Failure{std::move(text), code}; }

// The system's message for an errno value, as every failure text quotes it.
inline QString SystemMessage(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A failure that is the system's message alone.
inline Failure SystemFailure(int err) { return Fail(SystemMessage(err), err); }

template <class T>
class [[nodiscard]] Expected {
public:
    Expected(const T& value) : value_(value) {}
    Expected(T&& value) : value_(std::move(value)) {}
    Expected(Failure failure) : failure_(std::move(failure)) {}

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }

    T& operator*() & { assert(value_); return *value_; }
    const T& operator*() const& { assert(value_); return *value_; }
    T&& operator*() && { assert(value_); return std::move(*value_); }
    T* operator->() { assert(value_); return &*value_; }
    const T* operator->() const { assert(value_); return &*value_; }
    T& value() & { return **this; }
    const T& value() const& { return **this; }
    T&& value() && { return std::move(**this); }

    // The failure; empty text and code 0 while there is a value.
    const Failure& error() const { return failure_; }

    // The value as an optional, for code that needs only whether there is one.
    std::optional<T> Optional() const& { return value_; }
    std::optional<T> Optional() && { return std::move(value_); }

private:
    std::optional<T> value_;
    Failure failure_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failed_(true), failure_(std::move(failure)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const Failure& error() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};
