/*
 * Holds the list of sessions, knows which one is current, and finds, creates, moves and removes
 * sessions and takes across that list. A switch to another session loads its take, changes the
 * current pointer under the current-take lock, and then unloads the takes of the session left
 * behind. Events from sessions and takes arrive in the handlers, which settle name clashes, clear
 * the undo history and pass changes on to the manager's observers; inside a batch most of these
 * are held as bits and sent at the end. A project's sessions part is first parsed without touching
 * the manager and then applied in one pass.
 */
#include "mocapcore/TakeManager.h"

#include "core/cLockScope.h"
#include "mocapcore/DateTimeString.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/ITakeFactory.h"
#include "mocapcore/SafeFileName.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/UndoStack.h"

#include <algorithm>
#include <cctype>

namespace MoCapCore {

namespace {

// The smallest session record: its version byte and the name's zero byte.
constexpr std::int64_t kMinimumSessionBytes = 2;
// The smallest take list entry: a version 1 entry (version, three bytes, int).
constexpr std::int64_t kMinimumTakeEntryBytes = 8;

void ClearUndoHistory() {
    UndoStack::Instance()->Clear();
}

}  // namespace

// The first session is put in place directly rather than through SetCurrentSession, since there is
// no earlier session to leave and nobody to notify. CreateDefaultSession uses the data folder and
// the three factories, so they must be set before the body runs.
TakeManager::TakeManager(ITakeFactory* takeFactory, IBinaryReaderFactory* readerFactory,
                         IBinaryWriterFactory* writerFactory)
    : mDataFolder(DefaultDataFolder()),
      mTakeFactory(takeFactory),
      mReaderFactory(readerFactory),
      mWriterFactory(writerFactory) {
    Session* session = CreateDefaultSession();
    mSessions.push_back(session);
    mCurrentSession = session;
}

TakeManager::~TakeManager() {
    // The list is emptied before the first delete, so a lookup made while sessions are going finds
    // none of them.
    std::vector<Session*> sessions;
    sessions.swap(mSessions);
    for (Session* session : sessions) delete session;
    mCurrentSession = nullptr;
    RemoveAllObservers();
}

// Expects the session to be off mSessions already. If it is still current, the pointer is cleared
// under the lock first, so code that reads it under the same lock gets null and not a deleted
// session. The delete itself runs outside the lock.
void TakeManager::DestroySession(Session* session) {
    if (session == mCurrentSession) {
        const Core::cOptionalLockScope scope(mCurrentTakeLock);
        mCurrentSession = nullptr;
    }
    delete session;
}

// A session needs this before it is listed: without it, its events would not reach the handlers
// below, and it would change its take without the shared lock.
void TakeManager::ObserveSession(Session* session) {
    session->AddObserver(this);
    session->SetCurrentTakeLock(mCurrentTakeLock);
}

// Reaches the sessions listed now; later ones receive the stored lock in ObserveSession.
void TakeManager::SetCurrentTakeLock(Core::cLock* lock) {
    mCurrentTakeLock = lock;
    for (Session* session : mSessions) session->SetCurrentTakeLock(lock);
}

// Accepts null so that CreateTakeAfter can hand over a result it has not checked.
void TakeManager::ObserveTake(Take* take) {
    if (take != nullptr) take->AddObserver(this);
}

// --- Queries ---

Take* TakeManager::CurrentTake() const {
    return mCurrentSession != nullptr ? mCurrentSession->CurrentTake() : nullptr;
}

// An index out of range falls back to the first session: with three sessions, both -1 and 3 give
// session 0. The result is null only when the list is empty.
Session* TakeManager::SessionAt(int index) const {
    if (mSessions.empty()) return nullptr;
    return index >= 0 && index < SessionCount() ? mSessions[index] : mSessions.front();
}

Session* TakeManager::FindSessionByID(const UID& id) const {
    for (Session* s : mSessions)
        if (s->ID() == id) return s;
    return nullptr;
}

Session* TakeManager::FindSessionByName(const std::string& name) const {
    for (Session* s : mSessions)
        if (s->Name() == name) return s;
    return nullptr;
}

Session* TakeManager::FindSessionByFolder(const MoCapCore::FilePath& path) const {
    for (Session* s : mSessions)
        if (s->FolderPath() == path) return s;
    return nullptr;
}

// The current session is searched first, so when two sessions hold a take of this name the current
// one's take wins. The loop then skips that session.
Take* TakeManager::FindTakeByName(const std::string& name) const {
    if (mCurrentSession != nullptr) {
        if (Take* take = mCurrentSession->FindTakeByName(name)) return take;
    }
    for (Session* s : mSessions) {
        if (s == mCurrentSession) continue;
        if (Take* take = s->FindTakeByName(name)) return take;
    }
    return nullptr;
}

Take* TakeManager::FindTakeByID(const UID& id) const {
    if (mCurrentSession != nullptr) {
        if (Take* take = mCurrentSession->FindTakeByID(id)) return take;
    }
    for (Session* s : mSessions) {
        if (s == mCurrentSession) continue;
        if (Take* take = s->FindTakeByID(id)) return take;
    }
    return nullptr;
}

bool TakeManager::IsModified() const {
    for (Session* s : mSessions)
        if (s->IsModified()) return true;
    return false;
}

bool TakeManager::HasNoTakes() const {
    for (Session* s : mSessions)
        if (s->TakeCount() > 0) return false;
    return true;
}

IBinaryReader* TakeManager::CreateBinaryReader() const {
    return mReaderFactory->CreateReader();
}

IBinaryWriter* TakeManager::CreateBinaryWriter() const {
    return mWriterFactory->CreateWriter();
}

// --- Current session and take ---

void TakeManager::SetCurrentSession(Session* session) {
    if (session == nullptr || session == mCurrentSession) return;
    // Sent while the old session is still current, so observers can let go of its take before it
    // changes.
    SendCurrentTakeChanging();
    // The whole take is loaded before the switch, so that the session does not become current with
    // only a summary in memory. The session's default take is exempt. A read that throws does not
    // stop the switch; its text stays in the take's LoadError.
    if (session->CurrentTake() != session->DefaultTake()) LoadForSelection(*session->CurrentTake());
    Session* previous = mCurrentSession;
    {
        const Core::cOptionalLockScope scope(mCurrentTakeLock);
        mCurrentSession = session;
    }
    NotifyCurrentSessionChanged();
    NotifyCurrentTakeChanged();
    // Must come before the unloading below, because undo steps point into the channels and nodes
    // that Unload drops.
    ClearUndoHistory();
    if (previous != nullptr) {
        // Works on a copy of the list, as saving and unloading may run other code. Unload(true)
        // can raise TakeSaveError; by then the new session is current and announced, but the takes
        // after the failing one are not visited and stay loaded. Callers that must go on, such as
        // Read, catch it.
        const std::vector<Take*> takes = previous->Takes();
        for (Take* take : takes) take->Unload(true);
    }
}

bool TakeManager::SetCurrentSessionByID(const UID& id) {
    Session* session = FindSessionByID(id);
    if (session == nullptr) return false;
    SetCurrentSession(session);
    return true;
}

// For a take of another session, the take is selected inside that session first and the session
// made current second. The handlers ignore take events of a session that is not current, so
// observers see one change, sent by SetCurrentSession.
bool TakeManager::SetCurrentTakeByID(const UID& takeID) {
    if (mCurrentSession != nullptr && mCurrentSession->FindTakeByID(takeID) != nullptr) {
        mCurrentSession->SetCurrentTakeByID(takeID);
        return true;
    }
    for (Session* s : mSessions) {
        if (s == mCurrentSession || s->FindTakeByID(takeID) == nullptr) continue;
        s->SetCurrentTakeByID(takeID);
        SetCurrentSession(s);
        return true;
    }
    return false;
}

// --- Takes ---

Take* TakeManager::CreateTake(const std::string& name, bool makeCurrent) {
    return CreateTakeAfter(name, UID(), makeCurrent);
}

Take* TakeManager::CreateTakeAfter(const std::string& name, const UID& afterTakeID,
                                   bool makeCurrent) {
    // Needs a current session. The name is made unique over all sessions, not just this one, and
    // the take is observed only once it exists under that name.
    Take* take = mCurrentSession->CreateTake(UniqueTakeName(name), afterTakeID, makeCurrent);
    ObserveTake(take);
    return take;
}

// Tries the current session first, then the others; false when none of them removed the take.
bool TakeManager::RemoveTake(const UID& takeID, bool deleteFile) {
    if (mCurrentSession != nullptr && mCurrentSession->RemoveTake(takeID, deleteFile)) return true;
    for (Session* s : mSessions) {
        if (s != mCurrentSession && s->RemoveTake(takeID, deleteFile)) return true;
    }
    return false;
}

bool TakeManager::MoveTake(const UID& takeID, const UID& targetSessionID, const UID& afterTakeID) {
    Take* take = FindTakeByID(takeID);
    if (take == nullptr) return false;
    Session* source = take->GetSession();
    Session* target = FindSessionByID(targetSessionID);
    if (source == nullptr || target == nullptr) return false;
    std::string movedFile;
    // Within one session only the order changes, so no file is touched. Between sessions the file
    // goes first: if it cannot be moved, the take is still listed where it was.
    if (source != target) {
        const std::string targetFolder = target->FolderPath().DirectoryString();
        if (!DirectoryExists(targetFolder) && !CreateDirectories(targetFolder)) return false;
        // The current take is let go first, so that it is saved (into the folder
        // it still belongs to) before its file moves, never after.
        source->SelectNeighbourIfCurrent(take);
        // Read before the move, because FilePath is built from the take's session and would name
        // the target folder afterwards.
        const std::string file = take->FilePath().FullPath();
        // A take that was never saved has no file; its data moves with it.
        if (FileExists(file)) {
            if (!MoveToFolder(file, targetFolder)) return false;
            movedFile = targetFolder + take->FilePath().FileName();
        }
    }
    if (target->MoveTake(takeID, source, afterTakeID)) return true;
    // The target did not accept the take, so its file goes back to the folder of the session that
    // still lists it.
    if (!movedFile.empty()) MoveToFolder(movedFile, source->FolderPath().DirectoryString());
    return false;
}

// A TakeSaveError passes to the caller and ends the walk, leaving the later takes as they are.
void TakeManager::SaveModifiedTakes() {
    for (Session* s : mSessions) {
        const std::vector<Take*> takes = s->Takes();
        for (Take* take : takes)
            if (take->NeedsSave()) take->Save();
    }
}

// --- Sessions ---

Session* TakeManager::CreateSession(const std::string& name, const UID& id, bool makeCurrent,
                                    bool makeUnique) {
    // An identifier belongs to one session, so a known one is renamed and returned instead of
    // being created twice; makeCurrent and makeUnique have no effect then.
    if (Session* existing = FindSessionByID(id)) {
        existing->Rename(name);
        return existing;
    }
    const std::string sessionName = makeUnique ? UniqueSessionName(name) : name;
    auto* session = new Session(sessionName, id, mDataFolder, mTakeFactory.get(),
                                mReaderFactory.get(), mWriterFactory.get(), makeUnique);
    AddSession(session, makeCurrent);
    return session;
}

Session* TakeManager::CreateSessionWithNewID(const std::string& name, bool makeCurrent,
                                             bool makeUnique) {
    return CreateSession(name, NewUID(), makeCurrent, makeUnique);
}

// Returns the session observed but neither listed nor current; the caller does both. Its name is
// not checked for clashes, since it is called only while the list is empty.
Session* TakeManager::CreateDefaultSession() {
    auto* session =
        new Session("Session " + DateString(), NewUID(), mDataFolder, mTakeFactory.get(),
                    mReaderFactory.get(), mWriterFactory.get(), false);
    ObserveSession(session);
    return session;
}

void TakeManager::AddSession(Session* session, bool makeCurrent) {
    ObserveSession(session);
    mSessions.push_back(session);
    NotifySessionsChanged();
    // A session that is alone in the list becomes current even when makeCurrent is false, so that
    // a filled list has a current session.
    if (makeCurrent || mSessions.size() == 1) SetCurrentSession(session);
}

// True also for a session that is not listed, as there is nothing left to remove; false for the
// last one, because the list must not become empty.
bool TakeManager::RemoveSession(Session* session) {
    auto it = std::find(mSessions.begin(), mSessions.end(), session);
    if (it == mSessions.end()) return true;
    if (mSessions.size() == 1) return false;
    if (session == mCurrentSession) {
        // The neighbour before takes over, or the one after for the first: in A, B, C, removing B
        // selects A and removing A selects B. The switch saves the outgoing takes, so a
        // TakeSaveError leaves here with the session still listed.
        SetCurrentSession(it != mSessions.begin() ? *(it - 1) : *(it + 1));
    }
    // Searched again because the switch runs observers, which may have changed the list and made
    // the iterator invalid.
    mSessions.erase(std::find(mSessions.begin(), mSessions.end(), session));
    DestroySession(session);
    NotifySessionsChanged();
    return true;
}

bool TakeManager::RemoveEmptySession(const UID& id) {
    Session* session = FindSessionByID(id);
    if (session == nullptr || session->TakeCount() > 0) return false;
    return RemoveSession(session);
}

// The new session is current and announced before the former ones are deleted, so observers can
// drop their pointers while the objects still exist. Nothing is saved here; changes worth keeping
// must be saved beforehand.
void TakeManager::Reset() {
    std::vector<Session*> previous;
    previous.swap(mSessions);
    Session* session = CreateDefaultSession();
    mSessions.push_back(session);
    {
        const Core::cOptionalLockScope scope(mCurrentTakeLock);
        mCurrentSession = session;
    }
    NotifyCurrentTakeChanged();
    NotifySessionsChanged();
    // The history points into the channels and nodes about to be destroyed.
    ClearUndoHistory();
    for (Session* s : previous) delete s;
}

bool TakeManager::SetDataFolder(const MoCapCore::FilePath& path) {
    // Only a plain folder is accepted; a path with a file name or extension is refused before
    // anything is created.
    if (!path.Name().empty() || !path.Extension().empty()) return false;
    if (!CreateDirectories(path.DirectoryString())) return false;
    mDataFolder = path;
    // A lone session follows to the new folder. With two or more, each stays where it is and the
    // new folder counts only for sessions created later.
    if (mSessions.size() == 1) mSessions.front()->SetRootFolder(path, false);
    return true;
}

// --- Names ---

bool TakeManager::TakeNameExists(const std::string& name, const Take* except) const {
    for (Session* s : mSessions) {
        for (Take* take : s->Takes())
            if (take != except && take->Name() == name) return true;
    }
    return false;
}

// The text is made a valid file name before comparing, so the check sees the form that will be
// used. Each round passes the last candidate on with the next number: if the name is taken, it is
// tried with 2, then that result with 3, until no session has such a take.
std::string TakeManager::UniqueTakeName(const std::string& text) const {
    std::string name = SafeFileName(text.empty() ? "Take " + DateString() : text);
    for (int number = 2; TakeNameExists(name, nullptr); ++number)
        name = WithNumberSuffix(name, number);
    return name;
}

std::string TakeManager::UniqueSessionName(const std::string& text) const {
    std::string name = SafeFileName(text.empty() ? "Session " + DateString() : text);
    for (int number = 2; FindSessionByName(name) != nullptr; ++number)
        name = WithNumberSuffix(name, number);
    return name;
}

// --- Batching and notifications ---

void TakeManager::BeginUpdate() {
    // Batches do not nest: a second call changes nothing, and the first EndUpdate ends the batch.
    if (mBatching) return;
    mBatching = true;
    mPending = 0;
}

void TakeManager::EndUpdate() {
    if (!mBatching) return;
    mBatching = false;
    // The bits are copied and cleared, and batching is off, before anything is sent, so a change
    // raised by an observer goes out at once and is not lost. Three held session changes and one
    // current-take change become two calls, sessions first.
    const std::uint32_t pending = mPending;
    mPending = 0;
    for (std::uint32_t bit :
         {kPendingSessions, kPendingCurrentSession, kPendingTakes, kPendingCurrentTake}) {
        if (pending & bit) Send(bit);
    }
}

// Takes exactly one bit. Anything that is not one of the three cases, a combination included, is
// sent as a sessions change.
void TakeManager::Send(std::uint32_t bit) {
    ForEachObserver([this, bit](ITakeManagerObserver* o) {
        switch (bit) {
            case kPendingCurrentTake:
                o->OnCurrentTakeChanged(this);
                break;
            case kPendingCurrentSession:
                o->OnCurrentSessionChanged(this);
                break;
            case kPendingTakes:
                o->OnTakesChanged(this);
                break;
            default:
                o->OnSessionsChanged(this);
                break;
        }
    });
}

void TakeManager::SendOrHold(std::uint32_t bit) {
    if (mBatching) {
        mPending |= bit;
    } else {
        Send(bit);
    }
}

// Bypasses batching on purpose: held until EndUpdate, this notice would arrive after the take had
// already changed.
void TakeManager::SendCurrentTakeChanging() {
    ForEachObserver([this](ITakeManagerObserver* o) { o->OnCurrentTakeChanging(this); });
}

void TakeManager::NotifyCurrentTakeChanged() {
    SendOrHold(kPendingCurrentTake);
}

void TakeManager::NotifyCurrentSessionChanged() {
    SendOrHold(kPendingCurrentSession);
}

void TakeManager::NotifyTakesChanged() {
    SendOrHold(kPendingTakes);
}

void TakeManager::NotifySessionsChanged() {
    SendOrHold(kPendingSessions);
}

// --- Handlers ---

void TakeManager::OnSessionRenamed(Session* session) {
    for (Session* other : mSessions) {
        if (other != session && other->Name() == session->Name()) {
            // The session itself is among the names UniqueSessionName checks, so the result
            // differs from the present name. Should the new name be reported here again, no clash
            // is found and the renaming ends.
            session->Rename(UniqueSessionName(session->Name()));
            return;
        }
    }
}

void TakeManager::OnCurrentTakeChanging(Session* session) {
    if (session != mCurrentSession) return;
    ClearUndoHistory();
    SendCurrentTakeChanging();
}

void TakeManager::OnCurrentTakeChanged(Session* session) {
    if (session != mCurrentSession) return;
    // Cleared a second time, so that steps recorded since OnCurrentTakeChanging do not outlive the
    // take they belong to.
    ClearUndoHistory();
    NotifyCurrentTakeChanged();
}

void TakeManager::OnTakesChanged(Session*) {
    NotifyTakesChanged();
}

void TakeManager::OnTakeInfoChanged(Take* take) {
    // The take is left out of the first check, as it would otherwise clash with itself, but
    // counted by UniqueTakeName, which therefore returns a different name.
    if (TakeNameExists(take->Name(), take)) take->Rename(UniqueTakeName(take->Name()), true);
}

// --- Project records ---

void TakeManager::Write(IBinaryWriter& writer) {
    writer.WriteInt(SessionCount());
    for (Session* s : mSessions) s->Write(writer);
    WriteTakeList(writer);
}

void TakeManager::WriteTakeList(IBinaryWriter& writer) {
    // The total goes ahead of the entries because the reader checks it against the bytes left:
    // sessions with 3 and 1 takes write 4.
    std::int32_t count = 0;
    for (Session* s : mSessions) count += s->TakeCount();
    writer.WriteInt(count);
    for (Session* s : mSessions) {
        const std::vector<Take*> takes = s->Takes();
        for (Take* take : takes) {
            writer.WriteByte(kTakeEntryVersion);
            writer.WriteInt64Pair(s->ID());
            // Only the file name is stored, such as "Walk.tak"; the folder follows from the
            // session when the project is read.
            writer.WriteString(take->Name() + "." + take->Extension());
            // Saved so that the file the entry names exists when the project is opened.
            if (take->NeedsSave()) take->Save();
        }
    }
}

// Defined here, where Session is a complete type, as destroying the owned sessions requires.
TakeManager::ProjectSessions::ProjectSessions() = default;
TakeManager::ProjectSessions::ProjectSessions(ProjectSessions&&) noexcept = default;
TakeManager::ProjectSessions& TakeManager::ProjectSessions::operator=(ProjectSessions&&) noexcept = default;
TakeManager::ProjectSessions::~ProjectSessions() = default;

TakeManager::ProjectSessions TakeManager::ParseSessions(IBinaryReader& reader) const {
    ProjectSessions parsed;
    const std::int32_t sessionCount = reader.ReadInt();
    // A damaged count is refused before the loop: with 10 bytes left, at most 5 sessions of 2
    // bytes can follow, so 6 reads none.
    if (sessionCount >= 0 && sessionCount <= reader.Remaining() / kMinimumSessionBytes) {
        for (std::int32_t i = 0; i < sessionCount; ++i) {
            parsed.sessions.emplace_back(Session::FromReader(reader, mTakeFactory.get(), mReaderFactory.get(),
                                                             mWriterFactory.get()));
        }
    }
    const std::int32_t takeCount = reader.ReadInt();
    // The same check with 8 bytes an entry: 40 bytes left allow 5 takes. A refused list still
    // returns the sessions read so far.
    if (takeCount < 0 || takeCount > reader.Remaining() / kMinimumTakeEntryBytes) return parsed;
    for (std::int32_t i = 0; i < takeCount; ++i) {
        const int version = reader.ReadByte();
        // A version 1 entry names neither session nor file, so it yields no take; its bytes are
        // read only to reach the next entry.
        if (version == 1) {
            reader.ReadByte();
            reader.ReadByte();
            reader.ReadByte();
            reader.ReadInt();
            continue;
        }
        ProjectSessions::TakeEntry entry;
        entry.session = reader.ReadInt64Pair();
        entry.file = reader.ReadString();
        parsed.takes.push_back(std::move(entry));
    }
    return parsed;
}

bool TakeManager::Read(IBinaryReader& reader) { return Read(ParseSessions(reader)); }

// Taking a project's parsed sessions part:
//  1. The current session is kept aside; every other former session goes.
//  2. Notifications are batched (OnCurrentTakeChanging still goes at once).
//  3. The sessions are listed; the first becomes current, which unloads the
//     kept session's takes with saving.
//  4. The take list: each take is named after its file without renaming any
//     file, loaded with its summary only, and added to its session as current;
//     takes whose file exists but cannot be read are left out, entries of
//     unknown sessions skipped.
//  5. The first session holding takes becomes current (a default session is
//     made when there is none at all); no session is modified.
//  6. Batching ends; the kept session is destroyed.
// A take that must be saved on the way (unloading a take saves it) and whose
// session folder can't be made stays loaded and listed; the read goes on, and
// its result reports the failure.
bool TakeManager::Read(ProjectSessions parsed) {
    Session* kept = mCurrentSession;
    std::vector<Session*> former;
    former.swap(mSessions);
    // Sent before batching starts and before the deletes, so observers can drop the former
    // sessions while they still exist.
    NotifySessionsChanged();
    for (Session* s : former)
        if (s != kept) delete s;

    BeginUpdate();
    bool saved = true;
    for (std::unique_ptr<Session>& owned : parsed.sessions) {
        // Ownership passes from the parsed block to the manager's list of plain pointers.
        Session* session = owned.release();
        ObserveSession(session);
        mSessions.push_back(session);
        NotifySessionsChanged();
        if (mSessions.size() != 1) continue;
        try {
            SetCurrentSession(session);
        } catch (const TakeSaveError&) {
            saved = false;  // a take of the kept session stays loaded
        }
    }
    // AddListedTake stands left of the && so that it runs for every entry, even after an earlier
    // one has reported a failure.
    for (const ProjectSessions::TakeEntry& entry : parsed.takes) saved = AddListedTake(entry) && saved;

    Session* first = nullptr;
    for (Session* s : mSessions) {
        if (s->TakeCount() > 0) {
            first = s;
            break;
        }
    }
    if (first == nullptr) {
        if (mSessions.empty()) {
            Session* session = CreateDefaultSession();
            mSessions.push_back(session);
            NotifySessionsChanged();
        }
        first = mSessions.front();
    }
    try {
        SetCurrentSession(first);
    } catch (const TakeSaveError&) {
        saved = false;  // the session is current; a take of the previous one stays loaded
    }
    // Done after listing and selecting, so that marks left by those steps are cleared too.
    for (Session* s : mSessions) s->SetModified(false);
    EndUpdate();

    // Deleted only after EndUpdate, so the kept session still exists while observers handle the
    // held notifications, and only if it is not in the new list.
    if (kept != nullptr && std::find(mSessions.begin(), mSessions.end(), kept) == mSessions.end())
        delete kept;
    return saved;
}

// False only when the take that was current before could not be saved. An entry with an unknown
// session or an unreadable file counts as true.
bool TakeManager::AddListedTake(const ProjectSessions::TakeEntry& entry) {
    const MoCapCore::FilePath file(entry.file);
    Session* session = FindSessionByID(entry.session);
    if (session == nullptr) return true;
    Take* take = mTakeFactory->Create(session, mReaderFactory->CreateReader(), mWriterFactory->CreateWriter());
    // Set before loading, since the extension is part of the path Load opens; a name without one
    // keeps the default "tak".
    if (!file.Extension().empty()) take->SetExtension(file.Extension());
    // The take is not observed yet, so OnTakeInfoChanged cannot give it another name and separate
    // it from its file.
    take->Rename(file.Name(), false);
    bool saved = true;
    bool added = false;
    bool loaded = false;
    try {
        loaded = take->Load(true);
    } catch (const std::exception&) {
        // A file whose blocks fail their own checks is left out like any
        // file that cannot be read.
    }
    if (loaded) {
        try {
            added = session->AddTake(take, true);
        } catch (const TakeSaveError&) {
            // The take is listed and current; the one before it could not be
            // saved and stays loaded.
            added = true;
            saved = false;
        }
    }
    // The session owns the take once it is added; until then it belongs to this method, which
    // deletes it along with its reader and writer.
    if (added) {
        ObserveTake(take);
    } else {
        delete take;
    }
    return saved;
}

}  // namespace MoCapCore
