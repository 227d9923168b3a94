#pragma once

#include <cstddef>
#include <vector>

// The values one figure took over repeated runs, summarised as median, min and max.
class Samples
{
public:
    void add(double value);
    bool empty() const { return values_.empty(); }
    std::size_t count() const { return values_.size(); }

    double median() const;
    double min() const;
    double max() const;

private:
    std::vector<double> values_;
};
