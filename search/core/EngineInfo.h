#pragma once
// The kind name and version of a search set, handed to the views.

#include <string>

class CEngineInfo
{
public:
    std::string kindName; // "AltaVista News Search" or "News Server Search"
    std::string version;  // the program version
};
