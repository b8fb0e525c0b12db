/*
 * Manages an ordered list of takes, which it owns, and one current take, which falls back on an
 * unlisted default take when no listed one is chosen. Takes enter through InsertTake and leave
 * through DetachTake; both tell observers and mark the session modified. After construction the
 * current take changes only in SetCurrentTake, which loads the new one and lets go of the old one
 * around the swap. Session names pass through SafeFileName, since the session's folder is built
 * from its name.
 */
#include "mocapcore/Session.h"

#include "core/cLockScope.h"
#include "mocapcore/DateTimeString.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/ITakeFactory.h"
#include "mocapcore/SafeFileName.h"
#include "mocapcore/Take.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace MoCapCore {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

Take* NewTake(Session* session, ITakeFactory* takeFactory, IBinaryReaderFactory* readerFactory,
              IBinaryWriterFactory* writerFactory) {
    return takeFactory->Create(session, readerFactory->CreateReader(),
                               writerFactory->CreateWriter());
}

}  // namespace

// Replaces a short number suffix or appends a new one. "Walk" with 2 gives "Walk (2)", and "Walk
// (2)" with 3 gives "Walk (3)", as the space before the parenthesis survives the cut. "Walk
// (1234)" with 2 has its opening parenthesis too far back and becomes "Walk (1234) (2)".
std::string WithNumberSuffix(const std::string& name, int number) {
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), "(%d)", number);
    std::string result = name;
    const std::size_t n = result.size();
    bool cut = false;
    if (n >= 2 && result[n - 1] == ')') {
        // An opening parenthesis at most four characters before the closing one
        // (so at most three characters between them), with only digits between.
        for (std::size_t back = 2; back <= 5 && back <= n; ++back) {
            const std::size_t open = n - back;
            if (result[open] != '(') continue;
            bool digits = true;
            for (std::size_t i = open + 1; i < n - 1; ++i)
                if (!std::isdigit(static_cast<unsigned char>(result[i]))) digits = false;
            if (digits) {
                result.erase(open);
                cut = true;
            }
            break;
        }
    }
    if (!cut) result += ' ';
    return result + suffix;
}

Session::Session(const std::string& name, const UID& id, const MoCapCore::FilePath& rootFolder,
                 ITakeFactory* takeFactory, IBinaryReaderFactory* readerFactory,
                 IBinaryWriterFactory* writerFactory, bool makeUnique)
    : mRootFolder(rootFolder),
      mID(id),
      mTakeFactory(takeFactory),
      mReaderFactory(readerFactory),
      mWriterFactory(writerFactory) {
    mName = makeUnique ? UniqueName(name) : SafeFileName(name);
    mDefaultTake = NewTake(this, takeFactory, readerFactory, writerFactory);
    mCurrentTake = mDefaultTake;
}

Session* Session::FromReader(IBinaryReader& reader, ITakeFactory* takeFactory,
                             IBinaryReaderFactory* readerFactory,
                             IBinaryWriterFactory* writerFactory) {
    auto* session = new Session(std::string(), UID(), MoCapCore::FilePath(), takeFactory,
                                readerFactory, writerFactory, false);
    session->Read(reader);
    return session;
}

Session::~Session() {
    for (Take* take : mTakes) delete take;
    mTakes.clear();
    delete mDefaultTake;
    RemoveAllObservers();
}

MoCapCore::FilePath Session::FolderPath() const {
    // Parsed with a file name behind it, so that a session name holding a dot
    // stays a folder level (a last piece with a dot would be taken as a file).
    MoCapCore::FilePath path(mRootFolder.DirectoryString() + mName +
                             MoCapCore::FilePath::kSeparator + "f.f");
    path.ClearFileName();
    return path;
}

Take* Session::TakeAt(int index) const {
    return index >= 0 && index < TakeCount() ? mTakes[index] : mDefaultTake;
}

Take* Session::FindTakeByName(const std::string& name) const {
    for (Take* take : mTakes)
        if (EqualsNoCase(take->Name(), name)) return take;
    return nullptr;
}

// Matches case exactly, unlike FindTakeByName, and decides whether a name is already listed: "Run"
// and "run" can stand side by side.
std::vector<Take*>::const_iterator Session::FindTakeIterator(const std::string& name) const {
    return std::find_if(mTakes.begin(), mTakes.end(),
                        [&name](const Take* t) { return t->Name() == name; });
}

Take* Session::FindTakeByID(const UID& id) const {
    for (Take* take : mTakes)
        if (take->ID() == id) return take;
    return nullptr;
}

bool Session::IsModified() const {
    if (mModified) return true;
    for (Take* take : mTakes)
        if (take->NeedsSave()) return true;
    return false;
}

// The order matters: observers hear of the change while the old take is still current, the new
// take is loaded before it becomes current, and the old one is unloaded only after observers have
// been told of the switch. Null selects the default take, which is never unloaded here.
void Session::SetCurrentTake(Take* take) {
    Take* target = take != nullptr ? take : mDefaultTake;
    if (target == mCurrentTake) return;
    Take* previous = mCurrentTake;
    NotifyCurrentTakeChanging();
    if (take != nullptr && take->IsUnloaded()) LoadForSelection(*take);
    {
        const Core::cOptionalLockScope scope(mCurrentTakeLock);
        mCurrentTake = target;
    }
    NotifyCurrentTakeChanged();
    if (previous != mDefaultTake) previous->Unload(true);
}

bool Session::SetCurrentTakeByID(const UID& id) {
    Take* take = FindTakeByID(id);
    if (take == nullptr) return false;
    SetCurrentTake(take);
    return true;
}

// Takes ownership only on success; a null take or a name already listed changes nothing. With
// takes A, B, C and the identifier of B, the new take lands between B and C; an identifier not
// found puts it at the end. The first take listed becomes current even without makeCurrent.
bool Session::InsertTake(Take* take, const UID& afterID, bool makeCurrent) {
    if (take == nullptr || FindTakeIterator(take->Name()) != mTakes.end()) return false;
    take->SetSession(this);
    auto after = std::find_if(mTakes.begin(), mTakes.end(),
                              [&afterID](const Take* t) { return t->ID() == afterID; });
    if (after == mTakes.end()) {
        mTakes.push_back(take);
    } else {
        mTakes.insert(after + 1, take);
    }
    if (makeCurrent || mTakes.size() == 1) SetCurrentTake(take);
    NotifyTakesChanged();
    mModified = true;
    return true;
}

bool Session::AddTake(Take* take, bool makeCurrent) {
    return InsertTake(take, UID(), makeCurrent);
}

Take* Session::CreateTake(const std::string& name, const UID& afterID, bool makeCurrent) {
    auto existing = FindTakeIterator(name);
    // An existing take is returned as it is; makeCurrent is not applied to it.
    if (existing != mTakes.end()) return *existing;
    Take* take = NewTake(this, mTakeFactory, mReaderFactory, mWriterFactory);
    take->Rename(name, true);
    if (!InsertTake(take, afterID, makeCurrent)) {
        // The sanitised name clashes with a listed take: the existing one is the
        // take of that name.
        auto clash = FindTakeIterator(take->Name());
        delete take;
        return clash != mTakes.end() ? *clash : nullptr;
    }
    return take;
}

Take* Session::CreateTakeNamed(const std::string& name, bool makeCurrent) {
    return CreateTake(name, UID(), makeCurrent);
}

// Prefers the take before: with A, B, C, letting go of B selects A and letting go of A selects B.
// A sole take leaves neighbour null, which makes the default take current.
void Session::SelectNeighbourIfCurrent(Take* take) {
    if (take != mCurrentTake) return;
    auto it = std::find(mTakes.begin(), mTakes.end(), take);
    if (it == mTakes.end()) return;
    Take* neighbour = nullptr;
    if (it != mTakes.begin()) {
        neighbour = *(it - 1);
    } else if (it + 1 != mTakes.end()) {
        neighbour = *(it + 1);
    }
    SetCurrentTake(neighbour);
}

void Session::DetachTake(Take* take) {
    // Done while the take is still in the list, as its position gives the neighbour. The take must
    // be listed, since erase below needs a valid position; afterwards the caller owns it.
    SelectNeighbourIfCurrent(take);
    mTakes.erase(std::find(mTakes.begin(), mTakes.end(), take));
    NotifyTakesChanged();
    mModified = true;
}

bool Session::RemoveTake(const UID& id, bool deleteFile) {
    Take* take = FindTakeByID(id);
    if (take == nullptr) return false;
    SelectNeighbourIfCurrent(take);
    if (!deleteFile) {
        // A take closed with its file kept goes once its data is in that file.
        // One that is still loaded with unsaved data (its save failed as it was
        // let go, now or when it was left before) stays listed, no longer
        // current: destroying it would lose what did not reach the file.
        take->Unload(true);
        if (!take->IsUnloaded()) return false;
    }
    DetachTake(take);
    if (deleteFile) DeleteFile(take->FilePath().FullPath());
    // A take deleted whose save failed as it was let go is still loaded, and
    // others may point into it until the take manager's held notifications
    // go out: it lets go of that first.
    take->ReleaseBeforeDelete();
    delete take;
    return true;
}

bool Session::MoveTake(const UID& id, Session* source, const UID& afterID) {
    if (source == nullptr) return false;
    Take* take = source->FindTakeByID(id);
    if (take == nullptr) return false;
    source->DetachTake(take);
    // InsertTake tests the name before it calls SetSession, so a refused take still belongs to
    // source. It returns at the end of that list, not at its old position, and is not made current
    // again here.
    if (!InsertTake(take, afterID, false)) {
        // A take of the same name is listed here: the take goes back where it
        // came from instead of being lost.
        source->mTakes.push_back(take);
        source->NotifyTakesChanged();
        return false;
    }
    return true;
}

bool Session::SetRootFolder(const MoCapCore::FilePath& folder, bool refuseWhenExists) {
    // Tests for a folder of this session's name under the new root before anything changes. Only
    // the stored path is altered; this method moves nothing on disk.
    if (refuseWhenExists && DirectoryExists(folder.DirectoryString() + mName)) return false;
    if (!(folder == mRootFolder)) {
        mRootFolder = folder;
        mModified = true;
    }
    return true;
}

bool Session::Rename(const std::string& newName) {
    std::string name = SafeFileName(newName);
    // Compared after sanitising, so a name that reduces to the present one succeeds without
    // touching the disk.
    if (name == mName) return true;
    const std::string folder = FolderPath().DirectoryString();
    // Without a folder on disk, the name is taken without a search for a free one. With one, the
    // folder is renamed first, and a failure leaves the session under its old name.
    if (DirectoryExists(folder)) {
        name = UniqueName(name);
        if (!RenameInPlace(folder, name)) return false;
    }
    mName = name;
    NotifyRenamed();
    mModified = true;
    return true;
}

std::string Session::NewTakeName() {
    return "Take " + DateTimeString();
}

std::string Session::UniqueName(const std::string& text) const {
    std::string name = SafeFileName(text.empty() ? "Session " + DateString() : text);
    const std::string root = mRootFolder.DirectoryString();
    // Counting starts at 2 and the suffix is replaced each round: with "Run" and "Run (2)" on
    // disk, the result is "Run (3)".
    for (int number = 2; DirectoryExists(root + name + MoCapCore::FilePath::kSeparator); ++number) {
        name = WithNumberSuffix(name, number);
    }
    return name;
}

void Session::Write(IBinaryWriter& writer) {
    writer.WriteByte(kRecordVersion);
    writer.WriteInt64Pair(mID);
    // The root folder is not part of the record; Read sets it to the current data folder instead.
    writer.WriteString(mName);
    mModified = false;
}

void Session::Read(IBinaryReader& reader) {
    const int version = reader.ReadByte();
    if (version == 1) {
        // The 32-bit identifier goes through unsigned so that it is not sign-extended: -1 becomes
        // 4294967295.
        mID = UID(0, static_cast<std::int64_t>(static_cast<std::uint32_t>(reader.ReadInt())));
    } else if (version == 2) {
        mID = reader.ReadInt64Pair();
    }
    mName = SafeFileName(reader.ReadString());
    mRootFolder = MoCapCore::FilePath(CurrentDataFolder());
    mModified = false;
}

void Session::NotifyRenamed() {
    ForEachObserver([this](ISessionObserver* o) { o->OnSessionRenamed(this); });
}

void Session::NotifyCurrentTakeChanging() {
    ForEachObserver([this](ISessionObserver* o) { o->OnCurrentTakeChanging(this); });
}

void Session::NotifyCurrentTakeChanged() {
    ForEachObserver([this](ISessionObserver* o) { o->OnCurrentTakeChanged(this); });
}

void Session::NotifyTakesChanged() {
    ForEachObserver([this](ISessionObserver* o) { o->OnTakesChanged(this); });
}

}  // namespace MoCapCore
