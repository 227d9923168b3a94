/*
 * Records a failed condition's reason only while error_ is still empty.
 */
#include "bench.h"

bool Bench::expect(bool condition, const std::string &what)
{
    if (!condition && error_.empty())
        error_ = what;
    return condition;
}
