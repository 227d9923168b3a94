#pragma once

#include <string>

class ReportTable;

// What every bench does for zem-bench: measures its figures over its runs, then puts them in the
// one table, in sections of its own. A bench whose scenario did not end as it should says why
// in error(), and its figures mean nothing.
class Bench
{
public:
    virtual ~Bench() = default;

    // Runs every scenario, warm-up runs included. False when one of them did not end as it
    // should (see error()).
    virtual bool measure() = 0;
    virtual void report(ReportTable &table) const = 0;
    std::string error() const { return error_; }

protected:
    // Keeps the first reason a scenario went wrong; the condition is handed back.
    bool expect(bool condition, const std::string &what);

    std::string error_;
};
