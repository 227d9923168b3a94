#pragma once

#include "samples.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// The one table the bench prints: figures grouped in numbered sections, each figure with its
// median, min and max over the runs, its target and whether the target is met.
class ReportTable
{
public:
    using Check = std::function<bool(const Samples &)>;

    struct Target
    {
        std::string text; // empty: a reference figure with no target
        Check met;
    };

    // Targets on the median, or on every run.
    static Target medianAtMost(double limit, const std::string &text);
    static Target medianBelow(double limit, const std::string &text);
    static Target allWithin(double low, double high, const std::string &text);
    static Target allAtMost(double limit, const std::string &text);
    static Target reference();

    void section(const std::string &title);
    void add(const std::string &label, const std::string &unit, const Samples &samples,
             const Target &target, int decimals);
    // A line of explanation under the last figure.
    void note(const std::string &text);

    void print(std::ostream &out) const;
    // Figures whose target is missed.
    int missed() const;

private:
    struct Line
    {
        enum class Kind { Section, Figure, Note } kind;
        std::string label;
        std::string unit;
        Samples samples;
        Target target;
        int decimals = 0;
    };

    std::vector<Line> lines_;
    int sections_ = 0;
};
