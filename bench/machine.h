#pragma once

#include <string>

// What the figures were measured on: date, processor, cores, kernel, Qt.
class Machine
{
public:
    static std::string describe();
};
