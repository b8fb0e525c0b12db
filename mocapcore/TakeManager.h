#pragma once

// The sessions of the open project: the take manager owns them, knows the
// current session (and through it the current take), keeps take names unique
// across all sessions and session names unique among the sessions, creates,
// moves and removes takes and sessions, reads and writes the sessions part of
// project files, and tells its ITakeManagerObserver's about changes, batching
// them while a project is read.
//
// The current take or session changing also clears the undo history, since its
// items point into the channels and nodes of the take that was current.
//
// Threads: no lock; used from one thread at a time. Notifications run on the
// calling thread. The current-take lock, when one is set, is held while the
// current session (or a session's current take) changes, so that a thread
// reading CurrentTake under that lock never sees it change.

#include "mocapcore/FilePath.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Core {
class cLock;
}

namespace MoCapCore {

class IBinaryReader;
class IBinaryReaderFactory;
class IBinaryWriter;
class IBinaryWriterFactory;
class ITakeFactory;
class Session;
class Take;

class TakeManager : public Observed<ITakeManagerObserver, TakeManager>,
                    public ISessionObserver,
                    public Observer<Session, ISessionObserver>,
                    public ITakeObserver,
                    public Observer<Take, ITakeObserver> {
public:
    // Deferred notification bits while batching.
    static constexpr std::uint32_t kPendingCurrentTake = 0x1;
    static constexpr std::uint32_t kPendingCurrentSession = 0x2;
    static constexpr std::uint32_t kPendingTakes = 0x4;
    static constexpr std::uint32_t kPendingSessions = 0x8;
    static constexpr std::uint8_t kTakeEntryVersion = 2;

    // Owns the three factories. The data folder is the default data folder; one
    // default session becomes the list and the current session (no
    // notification).
    TakeManager(ITakeFactory* takeFactory, IBinaryReaderFactory* readerFactory,
                IBinaryWriterFactory* writerFactory);
    // Destroys every session (with its takes) and the factories.
    ~TakeManager() override;

    TakeManager(const TakeManager&) = delete;
    TakeManager& operator=(const TakeManager&) = delete;

    Session* CurrentSession() const { return mCurrentSession; }
    // The current session's current take (its default take when none is
    // selected).
    Take* CurrentTake() const;
    // The session at index, the first one when index is out of range.
    Session* SessionAt(int index) const;
    int SessionCount() const { return static_cast<int>(mSessions.size()); }
    const std::vector<Session*>& Sessions() const { return mSessions; }
    Session* FindSessionByID(const UID& id) const;
    Session* FindSessionByName(const std::string& name) const;
    Session* FindSessionByFolder(const MoCapCore::FilePath& path) const;
    // The current session first, then the others; names without regard to ASCII
    // letter case.
    Take* FindTakeByName(const std::string& name) const;
    Take* FindTakeByID(const UID& id) const;
    bool IsModified() const;
    bool HasNoTakes() const;
    const MoCapCore::FilePath& DataFolder() const { return mDataFolder; }
    // New reader or writer from the factories, owned by the caller.
    IBinaryReader* CreateBinaryReader() const;
    IBinaryWriter* CreateBinaryWriter() const;

    // The lock (recursive; null for none) held while the current-session and
    // current-take pointers change, in this manager and in every session it
    // holds or makes. Neither loads, unloads nor notifications run under it.
    void SetCurrentTakeLock(Core::cLock* lock);

    void SetCurrentSession(Session* session);
    bool SetCurrentSessionByID(const UID& id);
    bool SetCurrentTakeByID(const UID& takeID);
    // A take of the unique form of name in the current session (at the end, or
    // after afterTakeID); the manager observes it.
    Take* CreateTake(const std::string& name, bool makeCurrent);
    Take* CreateTakeAfter(const std::string& name, const UID& afterTakeID, bool makeCurrent);
    bool RemoveTake(const UID& takeID, bool deleteFile);
    // Moves the take (and its file, into the target's session folder) to the
    // target session after afterTakeID. False when something is unknown or the
    // folder or file cannot be made or moved; the take then stays where it was.
    bool MoveTake(const UID& takeID, const UID& targetSessionID, const UID& afterTakeID);
    // Saves every take that needs saving. May raise TakeSaveError.
    void SaveModifiedTakes();

    Session* CreateSession(const std::string& name, const UID& id, bool makeCurrent,
                           bool makeUnique);
    Session* CreateSessionWithNewID(const std::string& name, bool makeCurrent, bool makeUnique);
    // A new session "Session <date>" with a new identifier in the data folder,
    // observed; the caller lists it.
    Session* CreateDefaultSession();
    void AddSession(Session* session, bool makeCurrent);
    // False for the last session; true (nothing done) for one not in the list.
    bool RemoveSession(Session* session);
    bool RemoveEmptySession(const UID& id);
    // A new default session becomes the only one; the undo history is cleared
    // before the previous sessions are destroyed.
    void Reset();
    // False when path names a file or its folder cannot be made.
    bool SetDataFolder(const MoCapCore::FilePath& path);

    std::string UniqueTakeName(const std::string& text) const;
    std::string UniqueSessionName(const std::string& text) const;

    void BeginUpdate();
    void EndUpdate();
    bool IsBatching() const { return mBatching; }

    // The sessions part of a project: session count, session records, take list.
    // Saves every take that needs saving (may raise TakeSaveError).
    void Write(IBinaryWriter& writer);
    void WriteTakeList(IBinaryWriter& writer);
    // The sessions part of a project record, read but not applied: the
    // sessions (observed by nobody) and the take list's entries.
    struct ProjectSessions {
        struct TakeEntry {
            UID session;
            std::string file;
        };
        ProjectSessions();
        ProjectSessions(ProjectSessions&&) noexcept;
        ProjectSessions& operator=(ProjectSessions&&) noexcept;
        ~ProjectSessions();
        std::vector<std::unique_ptr<Session>> sessions;
        std::vector<TakeEntry> takes;
    };
    // Reads the sessions part of a project record and changes nothing. Counts
    // larger than the bytes left end the list being read.
    ProjectSessions ParseSessions(IBinaryReader& reader) const;
    // Replaces the sessions by parsed ones; see TakeManager.cpp. False when a
    // take that had to be saved on the way could not be (its session folder
    // can't be made); the sessions are read all the same and the manager stays
    // usable.
    bool Read(ProjectSessions parsed);
    // ParseSessions, then Read.
    bool Read(IBinaryReader& reader);

    // ISessionObserver
    void OnSessionRenamed(Session* session) override;
    void OnCurrentTakeChanging(Session* session) override;
    void OnCurrentTakeChanged(Session* session) override;
    void OnTakesChanged(Session* session) override;
    // ITakeObserver: a take's name or file changed.
    void OnTakeInfoChanged(Take* take) override;

    void NotifyCurrentTakeChanged();
    void NotifyCurrentSessionChanged();
    void NotifyTakesChanged();
    void NotifySessionsChanged();

private:
    void ObserveSession(Session* session);
    void ObserveTake(Take* take);
    void SendCurrentTakeChanging();
    void SendOrHold(std::uint32_t bit);
    void Send(std::uint32_t bit);
    bool TakeNameExists(const std::string& name, const Take* except) const;
    void DestroySession(Session* session);
    // Creates, loads and adds one take of a project's take list to its
    // session; false when a take that had to be saved on the way could not be.
    bool AddListedTake(const ProjectSessions::TakeEntry& entry);

    Session* mCurrentSession = nullptr;  // changed under mCurrentTakeLock
    Core::cLock* mCurrentTakeLock = nullptr;
    std::vector<Session*> mSessions;  // owned
    MoCapCore::FilePath mDataFolder;
    bool mBatching = false;
    std::uint32_t mPending = 0;
    std::unique_ptr<ITakeFactory> mTakeFactory;
    std::unique_ptr<IBinaryReaderFactory> mReaderFactory;
    std::unique_ptr<IBinaryWriterFactory> mWriterFactory;
};

}  // namespace MoCapCore
