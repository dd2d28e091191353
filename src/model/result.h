// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value or the reason there is none. The core reports failures through this instead of
// throwing across its boundary.
#include <optional>
#include <string>
#include <utility>

#include "model/error_kind.h"

namespace kalvor {

// A failure: the operator's text and its kind (the kind is what callers decide by).
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Io;
};

template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    const std::string& error() const { return error_.message; }
    ErrorKind error_kind() const { return error_.kind; }
    // The failure whole, to pass on with its kind.
    const Error& failure() const { return error_; }

  private:
    std::optional<T> value_;
    Error error_;
};

template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.message; }
    ErrorKind error_kind() const { return error_.kind; }
    const Error& failure() const { return error_; }

  private:
    bool failed_ = false;
    Error error_;
};

using Status = Result<void>;

}  // namespace kalvor
