#pragma once

// Creates the takes of the application's take class. The application core
// implements it; sessions and the take manager create every take through it.

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;
class Session;
class Take;

class ITakeFactory {
public:
    virtual ~ITakeFactory() = default;
    // A new take for session; the take owns reader and writer from then on.
    virtual Take* Create(Session* session, IBinaryReader* reader, IBinaryWriter* writer) = 0;
};

}  // namespace MoCapCore
