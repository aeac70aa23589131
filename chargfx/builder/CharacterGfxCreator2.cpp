/*
 * Turns a character type and an ordered layer list into one CharacterGfx on a worker thread. Edits
 * change the inputs under the creator's lock and set a flag; Build copies them, lets the part
 * builders load and combine, merges the parts' graphics into those of the walk part and stores the
 * result. An edit or stop during a build surfaces as Orvel::Interrupt, which ThreadProc answers by
 * building again or by ending. ThreadProc holds the shared resource lock for a whole build attempt
 * and takes the creator's lock inside it, so a thread that waits for the worker must hold neither.
 */
#include "chargfx/builder/CharacterGfxCreator2.h"

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/FrameSource.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "render/textures/Bitmap.h"
#include "render/textures/SharedResourceLock.h"

namespace {

// The frame source the part files are read with: it hands out the creator's
// combined frames by handle. Made and dropped by the worker, so the worker
// never counts references of the creator itself.
class PartFrames : public FrameSource {
public:
    explicit PartFrames(CharacterGfxCreator2Base* npCreator) : creator(npCreator) {}
    // A negative id is looked up as an unsigned handle: -1 becomes 0xFFFFFFFF, whose part is 255,
    // and gives null instead of a wrong array index.
    Bitmap* GetBitmapById(int id, Rect* offset) override { return creator->GetPartFrame(uint32_t(id), offset); }
    bool UsesIds() override { return true; }
    int GetBitmapId(const char*) override { return -1; }

private:
    CharacterGfxCreator2Base* creator;
};

} // namespace

std::vector<int> PartsOfCategory(int category)
{
    std::vector<int> used;
    for (int part = 0; part < kCharacterPartCount; ++part)
        if (IsPartUsed(category, part))
            used.push_back(part);
    return used;
}

// ---- base ---------------------------------------------------------------------------------------------

Bitmap* CharacterGfxCreator2Base::GetPartFrame(uint32_t handle, Rect* npPlacement)
{
    // Undoes MakePartFrameHandle: 0x02000005 names frame 5 of part 2. The part is checked here
    // before it indexes the array; GetFrame checks the frame index.
    const uint32_t part = handle >> 24;
    if (part >= uint32_t(kCharacterPartCount))
        return nullptr;
    return parts[part].GetFrame(int32_t(handle & 0xFFFFFFu), npPlacement);
}

bool CharacterGfxCreator2Base::IsInterrupted()
{
    // The hook runs before the lock is taken, and the flags read afterwards already include an
    // edit or stop it made.
    if (interruptionHook)
        interruptionHook();
    CriticalSectionLock hold(lock);
    return changed || stopRequested;
}

// ---- creator --------------------------------------------------------------------------------------------

CharacterGfxCreator2::CharacterGfxCreator2() { AddLayer(kBaseLayer); }

Ptr<CharacterGfxCreator2> CharacterGfxCreator2::Create() { return Ptr<CharacterGfxCreator2>(new CharacterGfxCreator2); }

CharacterGfxCreator2::~CharacterGfxCreator2()
{
    // Must come before the shared lock is taken: the worker needs that lock to finish, so waiting
    // while holding it would never end.
    Stop(true);
    // What the graphics and the part builders hold goes back to the shared
    // caches, which another creator's worker may be using.
    CriticalSectionLock shared(SharedResourceLock());
    // A result can still be here when CreatePartGfx awaited the worker: no thread is held then,
    // and Stop returns at once without looking at the result.
    delete result;
    result = nullptr;
    for (LayerPartBuilder& part : parts)
        part.Clear();
}

void CharacterGfxCreator2::SetCharType(const char* npName)
{
    if (!npName || !*npName)
        return;
    CriticalSectionLock hold(lock);
    // Setting the type it already has leaves the flag alone, so a running build is not restarted
    // for it.
    if (charType != npName) {
        charType = npName;
        changed = true;
    }
}

void CharacterGfxCreator2::AddLayer(const char* npName)
{
    if (!npName || !*npName)
        return;
    CriticalSectionLock hold(lock);
    for (const std::string& layer : layers)
        if (layer == npName)
            return;
    layers.emplace_back(npName);
    changed = true;
}

bool CharacterGfxCreator2::RemoveLayer(const char* npName)
{
    if (!npName || !*npName)
        return false;
    CriticalSectionLock hold(lock);
    for (auto it = layers.begin(); it != layers.end(); ++it)
        if (*it == npName) {
            layers.erase(it);
            changed = true;
            return true;
        }
    return false;
}

void CharacterGfxCreator2::ResetLayers()
{
    CriticalSectionLock hold(lock);
    layers.clear();
    layers.emplace_back(kBaseLayer);
    // Set even when the list already held just the base layer, so a running build starts over at
    // its next check.
    changed = true;
}

bool CharacterGfxCreator2::IsChanged()
{
    CriticalSectionLock hold(lock);
    return changed;
}

std::vector<std::string> CharacterGfxCreator2::GetLayers()
{
    CriticalSectionLock hold(lock);
    return layers;
}

int32_t CharacterGfxCreator2::GetWeaponCategory()
{
    CriticalSectionLock hold(lock);
    return weaponCategory;
}

std::string CharacterGfxCreator2::GetPartChrPath(const char* npLayer, int part)
{
    CriticalSectionLock hold(lock);
    // The category is the one found by the last build's snapshot, or -1 before any, so a weapon
    // layer added since then does not count yet.
    const char* type = charType.empty() ? nullptr : charType.c_str();
    const int variant = FindLayerVariant(npLayer, type, weaponCategory, part, ".lp2");
    return MakePartChrPath(npLayer, type, variant, part);
}

bool CharacterGfxCreator2::StartBuild()
{
    // The handle stays held after the worker has ended, until a waiting call closes it. This keeps
    // a second worker from sharing the part builders.
    if (thread != INVALID_HANDLE_VALUE)
        return false;
    {
        // A stop request that came after the worker had stored its result is still set; left in
        // place, it would make the new build throw its work away.
        CriticalSectionLock hold(lock);
        stopRequested = false;
    }
    // CreateThread reports failure with null, while the member marks "no thread" with
    // INVALID_HANDLE_VALUE, so the handle is tested before it is stored.
    HANDLE made = CreateThread(nullptr, 0, &CharacterGfxCreator2::ThreadProc, this, 0, &threadId);
    if (!made)
        return false;
    thread = made;
    return true;
}

CharacterGfx* CharacterGfxCreator2::WaitForGfx(CharacterGfx* npPrevious)
{
    if (thread != INVALID_HANDLE_VALUE) {
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &lastExitCode);
        CloseHandle(thread);
        thread = INVALID_HANDLE_VALUE;
    }
    CharacterGfx* made = nullptr;
    {
        // Also reached when no thread is held, since CreatePartGfx may have awaited the worker and
        // left the result here. Taking the pointer out passes ownership on, and a second call
        // gives null.
        CriticalSectionLock hold(lock);
        made = result;
        result = nullptr;
    }
    if (!made)
        return nullptr;
    CriticalSectionLock shared(SharedResourceLock());
    // The worker could only fill pixels in memory. Their textures are made here, provided this is
    // the thread that made the creator.
    for (LayerPartBuilder& part : parts)
        part.UploadFrames();
    if (npPrevious)
        made->TakeOverAttachments(*npPrevious);
    return made;
}

CharacterGfx* CharacterGfxCreator2::CreatePartGfx(int part, bool* npInvalid)
{
    *npInvalid = false;
    // The wait hands the part builders back to this thread. The stored result is left alone for a
    // later WaitForGfx.
    if (thread != INVALID_HANDLE_VALUE) {
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &lastExitCode);
        CloseHandle(thread);
        thread = INVALID_HANDLE_VALUE;
        for (LayerPartBuilder& builder : parts)
            builder.UploadFrames();
    }
    {
        CriticalSectionLock hold(lock);
        // The category leaves -1 once a build has taken its snapshot, so it doubles as the sign
        // that a build has run.
        if (weaponCategory == -1 || charType.empty() || (part != kPartSpell1 && part != kPartSpell2)) {
            *npInvalid = true;
            return nullptr;
        }
    }
    Ptr<FrameSource> frames(new PartFrames(this));
    return parts[part].CreateCharacterGfx(frames.Get());
}

bool CharacterGfxCreator2::Stop(bool wait)
{
    if (thread == INVALID_HANDLE_VALUE)
        return false;
    CharacterGfx* left = nullptr;
    {
        CriticalSectionLock hold(lock);
        stopRequested = true;
        // A result already stored is no longer touched by the worker.
        left = result;
        result = nullptr;
    }
    if (left) {
        CriticalSectionLock shared(SharedResourceLock());
        delete left;
        left = nullptr;
    }
    if (wait) {
        WaitForSingleObject(thread, INFINITE);
        GetExitCodeThread(thread, &lastExitCode);
        CloseHandle(thread);
        thread = INVALID_HANDLE_VALUE;
        CriticalSectionLock hold(lock);
        left = result;
        result = nullptr;
    }
    if (left) {
        CriticalSectionLock shared(SharedResourceLock());
        delete left;
    }
    return true;
}

bool CharacterGfxCreator2::Build()
{
    std::vector<std::string> snapshot;
    std::string type;
    int category = 0;
    {
        CriticalSectionLock hold(lock);
        // Nothing to build counts as success: the worker ends with 1, no result is stored and the
        // changed flag stays as it was.
        if (charType.empty() || layers.empty())
            return true;
        weaponCategory = -1;
        snapshot.reserve(layers.size());
        for (const std::string& layer : layers) {
            snapshot.emplace_back(layer.data(), layer.size()); // a private copy
            // The first layer that yields a weapon category decides and later ones are not asked;
            // when none does, the category becomes 0.
            if (weaponCategory == -1)
                weaponCategory = WeaponCategoryOfName(layer.c_str());
        }
        if (weaponCategory == -1)
            weaponCategory = 0;
        category = weaponCategory;
        type.assign(charType.data(), charType.size());
        // Cleared in the same locked step as the copies: an edit is either in the snapshot or sets
        // the flag again for a later check to find.
        changed = false;
    }

    const std::vector<int> used = PartsOfCategory(category);
    // After a restart, Update keeps the files that still match, and CombineFrames skips parts
    // already combined and unchanged since.
    for (int part : used)
        parts[part].Update(snapshot, type.c_str(), category, part, this);
    for (int part : used)
        parts[part].CombineFrames(this);

    Ptr<FrameSource> frames(new PartFrames(this));
    // The walk part's graphics are the base the other parts merge into. Without them no part is
    // merged and a null result is stored, which WaitForGfx passes on as null.
    CharacterGfx* made = parts[kPartWalk].CreateCharacterGfx(frames.Get());
    if (made)
        for (int part : used) {
            if (part == kPartWalk)
                continue;
            if (CharacterGfx* partGfx = parts[part].CreateCharacterGfx(frames.Get())) {
                made->MergeTypeFrom(*partGfx);
                delete partGfx;
            }
        }

    CharacterGfx* discard = nullptr;
    bool stored = true;
    {
        CriticalSectionLock hold(lock);
        // Last chance for a stop that came after the final interruption check. Testing and storing
        // under one lock means Stop either finds the result or has its request seen here.
        if (stopRequested) {
            stopRequested = false;
            discard = made;
            stored = false;
        } else {
            // A result nobody fetched from an earlier build is replaced, and freed below once the
            // creator's lock is released.
            discard = result;
            result = made;
        }
    }
    delete discard;
    return stored;
}

DWORD CharacterGfxCreator2::ThreadProc(void* npCreator)
{
    if (!npCreator)
        return 0;
    auto* creator = static_cast<CharacterGfxCreator2*>(npCreator);
    for (;;) {
        try {
            // The build loads through the shared caches and registers its
            // frames: one build (or main-thread use of them) at a time.
            CriticalSectionLock shared(SharedResourceLock());
            // An interrupt releases the shared lock while unwinding, before the handler runs, so
            // other users of the caches can get in between two attempts.
            return creator->Build() ? 1 : 2;
        } catch (const Orvel::Interrupt&) {
            CriticalSectionLock hold(creator->lock);
            // An interrupt without a stop request means an edit, so the loop builds again from a
            // new snapshot.
            if (creator->stopRequested) {
                creator->stopRequested = false;
                return 2;
            }
        }
    }
}
