/*
 * Keeps the values in the order they were added and works out each summary on request, giving 0
 * for an empty set.
 */
#include "samples.h"

#include <algorithm>

void Samples::add(double value)
{
    values_.push_back(value);
}

double Samples::median() const
{
    if (values_.empty())
        return 0.0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    // An even count has no middle value: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

double Samples::min() const
{
    return values_.empty() ? 0.0 : *std::min_element(values_.begin(), values_.end());
}

double Samples::max() const
{
    return values_.empty() ? 0.0 : *std::max_element(values_.begin(), values_.end());
}
