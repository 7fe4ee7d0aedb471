// The program's error type, seen by every layer of the program.
#pragma once

#include <stdexcept>
#include <string>

// The error of every reporting and saving operation (log, graph, report,
// Result.json, the latest run's record, durable files): the failed step,
// the path and the system's message.  Code() is the errno value (0 when
// the failure did not come from the system).
//
// Callers on the main thread (timer handlers, button handlers) catch it
// right there:
//     try { RunLog->WriteError(text); } catch (const QVError& e) { ... }
// An exception must never leave a Qt slot or event handler.
class QVError : public std::runtime_error {
public:
    QVError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};
