#ifndef MORVANE_FRONTEND_FAILURE_H
#define MORVANE_FRONTEND_FAILURE_H

#include <stdexcept>
#include <string>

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

#endif
