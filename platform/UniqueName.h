#pragma once
// Unique file names in a folder, made by creating the file exclusively (O_CREAT|O_EXCL), never
// by choosing a name and opening it later.

#include <string>
#include <vector>

namespace qs {

// Creates an empty file dir/prefix + HEX + ".tmp" (HEX: 1 to 4 upper-case hexadecimal digits,
// never 0) and returns its name without the ".tmp" ending in base. A number is skipped when
// its ".tmp" exists or when a file with any of the extensions in taken (e.g. ".hst", ".bak")
// exists. Fails with a status text when dir is missing or unwritable or every number is used.
bool CreateUniqueTempBase(const std::string& dir, const std::string& prefix,
                          const std::vector<std::string>& taken, std::string& base, std::string* error);

} // namespace qs
