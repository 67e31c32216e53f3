#pragma once
// Where the program keeps its data: one home folder per user, holding settings.db, the key of
// the data protection and the "Cache" folder (histories, event log, group lists, articles).

#include <string>

namespace qs {

// $QUILLSWEEP_HOME when set, else $XDG_DATA_HOME/quillsweep, else ~/.local/share/quillsweep;
// always ending with '/'. Read from the environment on every call.
std::string HomeDirectory();

// Creates the home folder (mode 0700, parents as needed) when missing. False with a reason in
// *error when it cannot be had.
bool EnsureHomeDirectory(std::string* error);

// Creates the home folder and its "Cache" folder when missing.
bool EnsureCacheDirectory(std::string* error);

// Creates `path` and every missing parent with `mode`; true when it exists as a folder after.
bool MakeDirectories(const std::string& path, unsigned mode, std::string* error);

} // namespace qs
