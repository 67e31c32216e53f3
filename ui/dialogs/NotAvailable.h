#pragma once
// The one stand-in for a dialog or command that is not built yet: it says so, and the caller
// then changes nothing.

#include <string>

// Shows `what` + " is not available in this version." (what: "This dialog", a quoted caption, ...).
void ShowNotAvailable(const std::string& what);
