#pragma once
// Builds one cabinet file from a list of files. The entry "+" closes the current folder so
// that the files after it go into a new one. Failures are printed on standard output as
// "FCI<operation>() failed: code <n> [<text>]".

#include "native/CabinetFci.h"

#include <memory>
#include <string>
#include <vector>

namespace plexiwand {

// Relative names are resolved against directory (never against the process's current
// directory, which is left alone). The cabinet is written as directory + cabinetName.
bool buildCabinet(const std::vector<std::string>& names, const std::string& directory,
                  const std::string& cabinetName);

void setCabinetParameters(CabinetParameters& params, const std::string& directory,
                          const std::string& cabinetName);
std::unique_ptr<FciContext> bindCabinetApi(FciErrorRecord& erf, const CabinetParameters& params);
const char* fciErrorText(int code);

// The name a file is stored under: "\" separators, no leading separator or "." parts. False for
// a name that is empty after that or has a ".." part.
bool cabinetNameFor(const std::string& name, std::string& stored);

} // namespace plexiwand
