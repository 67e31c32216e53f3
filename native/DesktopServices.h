#pragma once
// The desktop's clipboard and its "open with the associated program", reached through
// xclip / wl-copy and xdg-open started with an argument vector (never a shell).

#include <string>

namespace plexiwand {

// Places text (all of it) on the desktop clipboard; false when no clipboard tool is installed,
// no display is open or the tool failed.
bool copyTextToClipboard(const std::string& text);

// Opens directory/file (or file alone when directory is empty) with its associated program.
// True when xdg-open reported success or is still busy after a few seconds.
bool showFileWithAssociatedProgram(const std::string& directory, const std::string& file);

} // namespace plexiwand
