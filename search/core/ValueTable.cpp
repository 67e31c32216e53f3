#include "search/core/ValueTable.h"

#include "platform/DataProtection.h"

namespace qs {

bool ReadProtectedText(const RegKey& key, const char* name, std::string& out, ValueNotes* notes)
{
    switch (QueryRegType(key, name)) {
    case RegType::String:
        ReadRegString(key, name, "", out);
        return true;
    case RegType::Binary: {
        std::string blob, error;
        ReadRegBinary(key, name, blob);
        if (auto plain = Unprotect(blob, &error)) {
            out = *plain;
            return true;
        }
        out.clear();
        if (notes) {
            notes->unreadable.insert(name);
            notes->warnings.push_back(std::string("The stored ") + name +
                                      " could not be decrypted and reads as empty" +
                                      (error.empty() ? "" : ": " + error));
        }
        return false;
    }
    default:
        return true;
    }
}

bool WriteProtectedText(const RegKey& key, const char* name, const std::string& plain, ValueNotes* notes)
{
    if (plain.empty() && notes && notes->unreadable.count(name))
        return true; // never replace a stored form we could not open by an empty value
    std::string error;
    auto sealed = Protect(plain, &error);
    if (!sealed) {
        if (notes)
            notes->warnings.push_back(std::string("The ") + name +
                                      " value could not be encrypted and keeps its stored value" +
                                      (error.empty() ? "" : ": " + error));
        return true;
    }
    return WriteRegProtected(key, name, *sealed);
}

} // namespace qs
