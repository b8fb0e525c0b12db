// Importing a take file into the project: the take joins the session whose
// folder holds the file, or a new session made for that folder.

#include "app/takes/Project.h"

#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"

#include <memory>

namespace Fennick {

int Project::ImportTakeFile(const char* path) {
    const MoCapCore::FilePath file(path != nullptr ? path : "");
    MoCapCore::TakeManager& takes = *mCore.TakeManager();

    MoCapCore::Session* session = takes.CurrentSession();
    // A session made for the file's folder becomes current once the take has
    // joined it; a refused file takes it away again.
    MoCapCore::Session* created = nullptr;
    if (!file.Folders().empty()) {
        MoCapCore::FilePath folder = file;
        folder.ClearFileName();
        session = takes.FindSessionByFolder(folder);
        if (session == nullptr) {
            // Not made unique: the session's folder must stay the file's.
            session = created = takes.CreateSessionWithNewID(file.Folders().back(), false, false);
            MoCapCore::FilePath root = folder;
            root.PopFolder();
            session->SetRootFolder(root, false);
        }
    }
    if (session == nullptr) return kDataRejected;
    const auto refuse = [&](int code) {
        if (created != nullptr) takes.RemoveSession(created);
        return code;
    };

    auto take = std::make_unique<cTake>(session, takes.CreateBinaryReader(), takes.CreateBinaryWriter(), &mCore);
    take->SetExtension(file.Extension());
    if (!take->Rename(file.Name(), false)) return refuse(kDataRejected);
    // A take whose file is found is unloaded now; loading a take that is not
    // would report an empty take as read.
    bool loaded = false;
    try {
        loaded = take->IsUnloaded() && take->Load(false);
    } catch (const std::exception&) {
        // The file's own reason goes to the caller, with nothing added.
        refuse(kDataRejected);
        throw;
    }
    if (!loaded) return refuse(kDataRejected);
    if (!session->AddTake(take.get(), false)) return refuse(kTakeRefused);
    const MoCapCore::Take* added = take.release();
    if (created != nullptr) takes.SetCurrentSession(created);
    mCore.ActiveMarkerList()->SetTakeHasMarkerData(added->HasMarkerData() || added->HasSkeletonData());
    return kDone;
}

}  // namespace Fennick
