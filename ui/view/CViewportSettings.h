#pragma once

// The record a project file carries for each viewport: 56 bytes, format
// byte 1 and sixteen values that are written as zero and false and ignored
// when read (no viewport fills or applies them).

namespace Core {
class cSerializer;
}

class CViewportSettings {
public:
    static constexpr int kFormat = 1;
    static constexpr int kSize = 56;

    // Writes the format byte 1 and the sixteen values as zero and false.
    static void Write(Core::cSerializer& out);
    // Reads the format byte (not checked) and the sixteen values and
    // discards them. A record cut short reads nothing and returns false.
    static bool Read(Core::cSerializer& in);
};
