#pragma once

// A named group of takes that lives on disk as one folder (the session folder,
// named after the session, inside the session's root folder); each take of the
// session is one file in it. A session always has a default take, a scratch take
// outside its list that stands in as the current take while no listed take is
// selected. The take manager owns the sessions; a session owns its takes.
//
// Threads: used on one thread at a time; notifications are sent at once on the
// calling thread (sessions do not batch). The current-take pointer is also read
// by a thread that holds the current-take lock (when one is set): it changes
// only under that lock.

#include "mocapcore/FilePath.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"

#include <cstdint>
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
class Take;

class Session : public Observed<ISessionObserver, Session> {
public:
    static constexpr std::uint8_t kRecordVersion = 2;

    // The name is made unique among the folders of rootFolder (UniqueName) when
    // makeUnique is set, else only a safe file name. The default take is created
    // through the factories and becomes the current take. Not modified.
    Session(const std::string& name, const UID& id, const MoCapCore::FilePath& rootFolder,
            ITakeFactory* takeFactory, IBinaryReaderFactory* readerFactory,
            IBinaryWriterFactory* writerFactory, bool makeUnique);
    // A session with identifier zero and a default take, then Read(reader).
    static Session* FromReader(IBinaryReader& reader, ITakeFactory* takeFactory,
                               IBinaryReaderFactory* readerFactory,
                               IBinaryWriterFactory* writerFactory);
    // Destroys every take and the default take; unlinks observers silently.
    ~Session() override;

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Name() const { return mName; }
    const UID& ID() const { return mID; }
    const MoCapCore::FilePath& RootFolder() const { return mRootFolder; }
    // The root folder with one more level, the session's name, and no file name.
    MoCapCore::FilePath FolderPath() const;

    Take* CurrentTake() const { return mCurrentTake; }
    Take* DefaultTake() const { return mDefaultTake; }
    // The take at index, or the default take when index is out of range.
    Take* TakeAt(int index) const;
    int TakeCount() const { return static_cast<int>(mTakes.size()); }
    const std::vector<Take*>& Takes() const { return mTakes; }
    // First take whose name equals name, ignoring ASCII letter case; or null.
    Take* FindTakeByName(const std::string& name) const;
    // Position of the take whose name equals name exactly; Takes().end() if none.
    std::vector<Take*>::const_iterator FindTakeIterator(const std::string& name) const;
    Take* FindTakeByID(const UID& id) const;
    // The session is modified or some listed take needs saving.
    bool IsModified() const;
    void SetModified(bool modified) { mModified = modified; }

    // The lock (recursive, may be null for none) held while the current-take
    // pointer changes, so that a thread reading CurrentTake under it never sees
    // it change. Neither the load, the unload nor a notification runs under it.
    void SetCurrentTakeLock(Core::cLock* lock) { mCurrentTakeLock = lock; }

    // Makes take (or, for null, the default take) current, loading it fully and
    // unloading the previous listed take with saving. May raise TakeSaveError.
    // The pointer changes under the current-take lock.
    void SetCurrentTake(Take* take);
    bool SetCurrentTakeByID(const UID& id);
    // Takes take over, after the take with identifier afterID (at the end when
    // none has it). False, the caller keeping the take, when a take of the same
    // name (exact) is listed.
    bool InsertTake(Take* take, const UID& afterID, bool makeCurrent);
    bool AddTake(Take* take, bool makeCurrent);
    // The listed take of exactly that name, or a new take of that name (made
    // unique on disk) inserted after afterID.
    Take* CreateTake(const std::string& name, const UID& afterID, bool makeCurrent);
    Take* CreateTakeNamed(const std::string& name, bool makeCurrent);
    // Removes and destroys the take, selecting its neighbour first when it is
    // current; deletes its file when asked; the take releases what others may
    // point into (Take::ReleaseBeforeDelete) just before it is destroyed. False
    // for an unknown identifier, and, when the file is kept, for a take whose
    // unsaved data could not be saved as it was let go: it stays listed (no
    // longer current) and loaded. May raise TakeSaveError.
    bool RemoveTake(const UID& id, bool deleteFile);
    // Moves a take of source into this session, after afterID. The file is not
    // moved (the take manager does that). False for an unknown identifier.
    bool MoveTake(const UID& id, Session* source, const UID& afterID);
    // When take is the current take, selects its neighbour (the take before it,
    // else the one after it, else the default take), which unloads it with
    // saving. May raise TakeSaveError.
    void SelectNeighbourIfCurrent(Take* take);
    // False when refuseWhenExists is set and the folder already holds a folder of
    // the session's name.
    bool SetRootFolder(const MoCapCore::FilePath& folder, bool refuseWhenExists);
    // Renames the session, and its folder when that exists (made unique among
    // the root folder's folders). False when the folder cannot be renamed.
    bool Rename(const std::string& newName);

    // "Take " followed by the date and time.
    static std::string NewTakeName();
    // A name (from text, or "Session " and the date) whose folder does not exist
    // in the root folder: "Session A" -> "Session A (2)" -> "Session A (3)".
    std::string UniqueName(const std::string& text) const;

    // The session record: version 2, identifier, name. Clears modified.
    void Write(IBinaryWriter& writer);
    // Reads a record of version 1 or 2; the root folder becomes the current data
    // folder. The name read is made a safe file name, so that the session folder
    // stays inside the project's folder. Not modified afterwards.
    void Read(IBinaryReader& reader);

private:
    // Takes take out of the list, selecting a neighbour first when it is current.
    void DetachTake(Take* take);
    void NotifyRenamed();
    void NotifyCurrentTakeChanging();
    void NotifyCurrentTakeChanged();
    void NotifyTakesChanged();

    std::string mName;
    MoCapCore::FilePath mRootFolder;
    UID mID;
    Take* mDefaultTake = nullptr;  // owned
    Take* mCurrentTake = nullptr;  // changed under mCurrentTakeLock
    Core::cLock* mCurrentTakeLock = nullptr;
    std::vector<Take*> mTakes;  // owned
    ITakeFactory* mTakeFactory;
    IBinaryReaderFactory* mReaderFactory;
    IBinaryWriterFactory* mWriterFactory;
    bool mModified = false;
};

// Adds " (n)" to name, replacing a parenthesised number of up to three digits
// that ends it, or appending after a space otherwise.
std::string WithNumberSuffix(const std::string& name, int number);

}  // namespace MoCapCore
