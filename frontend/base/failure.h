#ifndef MORVANE_FRONTEND_FAILURE_H
#define MORVANE_FRONTEND_FAILURE_H

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/message_text.h"

// Why a run stops: the file at fault, what is wrong with it and, when it
// helps, where in the file. Thrown where the fault is found and printed,
// as one line, only by Convert, so every failure reads alike.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& file, const std::string& problem, const std::string& where = "")
        : std::runtime_error(NameAtStart(file) + ": " + problem +
                             (where.empty() ? "" : ": " + where)),
          file_(file),
          problem_(problem),
          where_(where) {}

    const std::string& File() const { return file_; }
    const std::string& Problem() const { return problem_; }
    const std::string& Where() const { return where_; }

private:
    std::string file_;
    std::string problem_;
    std::string where_;
};

// The first failure of steps that must not throw (the library's output
// hooks, and what runs while their results are used), kept to be thrown
// once they are over.
class KeptFailure {
public:
    // file: the file being made, which an allocation failure names.
    explicit KeptFailure(std::string file) : file_(std::move(file)) {}

    // In a catch block: keeps the failure being handled unless one is kept
    // already; an allocation failure is told as one while building what
    // building names.
    void KeepCurrent(const std::string& building);
    explicit operator bool() const { return static_cast<bool>(failure_); }
    void ThrowIfAny() const;

private:
    std::string file_;
    std::exception_ptr failure_;
};

#endif
