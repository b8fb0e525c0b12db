/*
 * Writes and reads a placeholder record of fixed length; both sides must go through the same types
 * in the same order, or whatever follows in the stream is read from the wrong offset.
 */
#include "ui/view/CViewportSettings.h"

#include "core/cSerializer.h"

void CViewportSettings::Write(Core::cSerializer& out) {
    out.WriteByte(kFormat);
    out.WriteInt(0);
    out.WriteFloat(0);
    out.WriteFloat(0);
    out.WriteInt(0);
    out.WriteInt(0);
    out.WriteBool(false);
    out.WriteFloat(0);
    out.WriteBool(false);
    out.WriteBool(false);
    for (int i = 0; i < 5; ++i) out.WriteFloat(0);
    out.WriteInt(0);
    out.WriteInt(0);
}

bool CViewportSettings::Read(Core::cSerializer& in) {
    // Tested before the first read, so a short record consumes none of its bytes.
    if (in.Remaining() < kSize) return false;
    in.ReadByte();
    in.ReadInt();
    in.ReadFloat();
    in.ReadFloat();
    in.ReadInt();
    in.ReadInt();
    in.ReadBool();
    in.ReadFloat();
    in.ReadBool();
    in.ReadBool();
    for (int i = 0; i < 5; ++i) in.ReadFloat();
    in.ReadInt();
    in.ReadInt();
    return true;
}
