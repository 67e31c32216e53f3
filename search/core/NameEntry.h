#pragma once
// One search or server name, handed to the views.

#include <string>

class CNameEntry
{
public:
    std::string name;
};
