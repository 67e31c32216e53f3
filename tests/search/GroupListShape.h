#pragma once
// A server's newsgroup list made up for measuring what it costs: "letters", one-letter names a, A,
// b, B, ... z, Z over and over (52 names, the rest duplicates), or "serial", the distinct names
// g0, g1, g2, ... As a list file, and as the step of a scripted NNTP server (tests/peers) that
// sends the LIST reply's lines in large writes.

#include <algorithm>
#include <fstream>
#include <string>

struct GroupListShape
{
    static constexpr size_t kLetters = 52;

    bool letters = true;
    size_t count = 0; // lines of the list

    std::string Name(size_t i) const
    {
        if (!letters)
            return "g" + std::to_string(i);
        const char c = static_cast<char>('a' + (i % kLetters) / 2);
        return std::string(1, i % 2 ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // The names kept once duplicates are dropped.
    size_t Unique() const { return letters ? std::min(count, kLetters) : count; }
    // The bytes of the list: each line with its CR LF, as the LIST reply and the file have them.
    double Bytes() const
    {
        double bytes = 0;
        for (size_t i = 0; i < count; ++i)
            bytes += double(Name(i).size() + 2);
        return bytes;
    }
    void WriteFile(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < count; ++i)
            out << Name(i) << "\r\n";
    }
    // The lines of the reply (letters: whole rounds of them, count a multiple of 52).
    std::string ServerStep() const
    {
        if (!letters)
            return "serial " + std::to_string(count) + " g%d";
        std::string round;
        for (size_t i = 0; i < kLetters; ++i)
            round += (i ? "\\r\\n" : "") + Name(i);
        return "flood " + std::to_string(count / kLetters) + " " + round;
    }
};
