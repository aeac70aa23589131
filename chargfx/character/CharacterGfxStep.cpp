// Stepping a character through its automaton: inputs, the per-frame update,
// starting transitions, events, and the time an attack takes to become
// effective.
#include <cstdlib>

#include "chargfx/automaton/Automat.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/WrapMath.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "scene/animation/Animation.h"

namespace {

// Transitions one Update may start: a chain of moves that are over as soon
// as they start (frames without time, or a clock that jumped far ahead) goes
// on in the next update instead of holding up this one.
constexpr int kMaxTransitionsPerUpdate = 64;

int64_t Now() { return GameClock::gameTime; }

// These inputs act on the move under way and are carried out at once by Update. The others,
// including -1, are looked up in the automaton and wait for the running move to end.
bool IsControlInput(int32_t input) { return input == -2 || input == -3 || input == -4; }

// The frame that is `steps` steps of `step` from `frame` within `count` frames.
int32_t WrapFrame(int64_t frame, int32_t count)
{
    // The remainder takes the sign of the dividend, so a step back from frame 0 gives -1, which
    // becomes 7 of 8 frames. count must not be 0.
    const int64_t r = frame % count;
    return int32_t(r < 0 ? r + count : r);
}

} // namespace

// ---- frame state and events ----------------------------------------------------------------------

void CharacterGfx::PullFrameState()
{
    const Animation* animation = GetMoveAnimation(currentMove);
    if (!animation) {
        // Nothing plays without an animation.
        playState = Animation::STOPPED;
        return;
    }
    // The character keeps its own copy of the play state, because the animation comes from its
    // type and can serve other characters of that type in between.
    currentFrame = animation->current;
    firstFrame = animation->first;
    lastFrame = animation->last;
    frameStep = animation->step;
    playState = animation->state;
    animationStartTime = animation->startTime;
}

void CharacterGfx::PushFrameState()
{
    // Has to run before the animation is advanced or its fields are read, and PullFrameState has
    // to follow any change, or the next push overwrites it with the older copy.
    Animation* animation = GetMoveAnimation(currentMove);
    if (!animation)
        return;
    animation->current = currentFrame;
    animation->first = firstFrame;
    animation->last = lastFrame;
    animation->step = frameStep;
    animation->state = playState;
    animation->startTime = animationStartTime;
}

void CharacterGfx::RaiseEvent(int event)
{
    if (!_eventsMuted && type && type->eventCallback)
        type->eventCallback(event, eventUserData);
}

void CharacterGfx::RaiseFrameEvents(int32_t frame)
{
    bool hit = false;
    // While an entry is current it alone decides; the type's event frames are not consulted, even
    // if the entry has no effect on this frame.
    if (uniMoves.currentEntry)
        hit = uniMoves.IsEffectFrame(currentMove, frame, GetCreatureType());
    else if (type)
        hit = type->HasEventFrame(currentMove, frame);
    if (hit)
        RaiseEvent(kGfxEventCreateObject);
}

bool CharacterGfx::IsPastHalf()
{
    const Animation* animation = GetMoveAnimation(currentMove);
    // The half is rounded down: with 7 frames, frame 3 already counts as past it.
    return animation && currentFrame >= animation->GetFrameCount() / 2;
}

// Once the move has stopped the remaining time is 0, so this evaluates its end position.
void CharacterGfx::EvaluateInterpolator() { interpolator.Evaluate(GetRemainingMoveTime(true)); }

// ---- inputs ---------------------------------------------------------------------------------------------

int CharacterGfx::DoCommand(int input, int inputX, int inputY)
{
    return SendInput(input, inputX, inputY, nullptr, nullptr, nullptr, nullptr) ? 1 : 0;
}

bool CharacterGfx::SendInput(int32_t input, int32_t inputX, int32_t inputY, UniMoveEntry* npEntry,
                             void* npActionData, Animation* npBack, Animation* npFront)
{
    const bool control = IsControlInput(input);
    if (!control) {
        inputDx = inputX;
        inputDy = inputY;
    }
    const bool result = SetLastInput(input, npEntry, npActionData, npBack, npFront);
    // The displacement is added after SetLastInput, because UpdatePosition in there works the
    // target out afresh from x and would wipe out an earlier addition.
    if (!control) {
        targetX = WrapAdd32(targetX, inputX);
        targetY = WrapAdd32(targetY, inputY);
    }
    return result;
}

bool CharacterGfx::SetLastInput(int32_t input, UniMoveEntry* npEntry, void* npActionData, Animation* npBack,
                                Animation* npFront)
{
    // Runs the character to rest by cutting moves short one after another until it stops playing
    // or reaches an idle move. The number of rounds is bounded, since an automaton may never lead
    // to one; the answer is then false.
    if (input == -6) {
        for (int round = 0; round < kMaxRunToIdleRounds; ++round) {
            if (!IsPlaying())
                return true;
            if (IsMoveOfAction(currentMove, kActionIdle) || IsMoveOfAction(currentMove, kActionStanceIdle))
                return true;
            SetLastInput(-2);
        }
        return false;
    }
    if (input == -2) {
        // Cutting a move short leaves part of its way uncovered, and the target gives that part
        // up. With the base at 460 now and at 490 when the move ends, the target shifts by -30.
        int baseX = 0, baseY = 0, endX = 0, endY = 0;
        GetBasePos(&baseX, &baseY);
        GetBasePosAt(&endX, &endY, 0);
        targetX = WrapAdd32(targetX, WrapSub32(baseX, endX));
        targetY = WrapAdd32(targetY, WrapSub32(baseY, endY));
        // Must come after the target's correction and before lastInput is overwritten, so that the
        // record holds the input that led to the queued transition and not -2.
        TakeSnapshot();
    }
    lastInput = input;
    if (IsControlInput(input)) {
        Update();
        return true;
    }
    if (type && type->automat) {
        // This just queues. automatState is already the state the active transition leads to, so
        // the lookup gives what follows it. Without a result UpdatePosition returns early and
        // StartNextTransition finds nothing to start.
        nextTransition = type->automat->ProcessInput(input, automatState);
        if (!nextTransition)
            Report("FATAL ERROR in SetLastInput: ProcessInput returned 0! (possibly corrupted std automats).");
    }
    UpdatePosition();
    uniMoves.SetPending(npEntry);
    // A further input before the transition starts replaces these, so the last one sent counts.
    pendingActionData = npActionData;
    pendingBack = npBack;
    pendingFront = npFront;
    return true;
}

void CharacterGfx::PlayUniMoveByIndex(const UniMove* npUniMove, int direction, int32_t inputX, int32_t inputY,
                                      void* npActionData, Animation* npBack, Animation* npFront)
{
    // No UniMove, or none for this direction, means no input is sent and the queued transition
    // stays.
    UniMoveEntry* entry = npUniMove ? npUniMove->GetEntry(direction) : nullptr;
    if (!entry)
        return;
    SendInput(GetUniMoveInput(entry->actionNumber), inputX, inputY, entry, npActionData, npBack, npFront);
}

// ---- the frame update -----------------------------------------------------------------------------------

void CharacterGfx::UpdateAttachments()
{
    for (int32_t i = 0; i < attached.count; ++i) {
        Animation* animation = attached.data[i].animation;
        if (!animation || attached.data[i].move != -1)
            continue;
        const bool wasRunning = animation->IsRunning();
        animation->Update();
        // The end is reported once, in the update in which the animation goes from running to
        // stopped.
        if (!wasRunning || animation->IsRunning() || !type)
            continue;
        // The callback receives the record by pointer and may set continueIndex to choose the
        // attachment to go on with; -1 leaves the order alone.
        AttachedAnimationEndEvent record{eventUserData, i, -1};
        if (!_eventsMuted && type->eventCallback)
            type->eventCallback(kGfxEventLayerAnimationEnd, &record);
        // The loop's increment follows, so a continueIndex of 2 sets i to 1 and the next round
        // handles attachment 2.
        if (record.continueIndex >= 0)
            i = record.continueIndex - 1;
    }
    if (shadow)
        shadow->Update();
    if (ground)
        ground->Update();
    if (overlay) {
        overlay->Update();
        const bool atRest = overlay->GetFrameCount() <= 1 ||
                            (overlay->state >= Animation::STOPPED && overlay->state <= Animation::HELD_RANGE);
        const SpriteVertexColors* colors = overlay->GetVertexColors();
        // A temporary overlay is owned by the character and goes away when its frames are at rest
        // and its vertex colors, if it has them, have finished. The pointer is cleared because
        // later updates and SetStartTime still look at it.
        if (overlayTemporary && atRest && (!colors || colors->IsFinished())) {
            delete overlay;
            overlay = nullptr;
            overlayTemporary = 0;
        }
    }
}

void CharacterGfx::Update()
{
    UpdateAttachments();
    // Comes before anything below reads the animation, which may still hold another character's
    // state.
    PushFrameState();
    if (!type || currentMove < 0 || currentMove >= type->GetMoveCount())
        return;
    Animation* animation = GetMoveAnimation(currentMove);
    if (!animation)
        return;
    // Read before the frames advance, so StartNextTransition can tell a move that has just ended
    // from one that was already at rest.
    const bool playing = IsPlaying();
    // -5 marks a longer move in its first half and turns into -1 once the frame is at least as far
    // from the first as from the last. With frames 0 to 9 that happens at frame 5, where 5 >= 4;
    // at frame 4 it is 4 against 5.
    if (lastInput == -5 && std::llabs(int64_t(animation->current) - animation->first) >=
                               std::llabs(int64_t(animation->current) - animation->last))
        lastInput = -1;
    bool advanced = false;
    if (!IsControlInput(lastInput) && playing) {
        advanced = true;
        // While the move goes on there is nothing to start. When it has just ended, control falls
        // through and the next transition starts in this same update.
        if (AdvanceFrames()) {
            PullFrameState();
            EvaluateInterpolator();
            return;
        }
    }
    for (int round = 0; round < kMaxTransitionsPerUpdate; ++round) {
        // False means the new move is already over, so another round starts the one after it.
        const bool started = StartNextTransition(playing, advanced);
        RaiseEvent(kGfxEventNewMove);
        if (started)
            break;
    }
    PullFrameState();
    EvaluateInterpolator();
}

bool CharacterGfx::AdvanceFrames()
{
    if (!IsPlaying())
        return false;
    Animation* animation = GetMoveAnimation(currentMove);
    if (!animation)
        return false;
    // These are the actions for which StartNextTransition raises the attack event.
    const bool attack = IsMoveOfAction(currentMove, 10) || IsMoveOfAction(currentMove, 11) ||
                        IsMoveOfAction(currentMove, 14) || IsMoveOfAction(currentMove, 15);
    // The half is tested before and after advancing, so the effective event comes once, at the
    // crossing, even if a slow update skips the middle frame.
    const bool beforeHalf = attack && !IsPastHalf();
    const int32_t oldFrame = currentFrame;
    animation->UpdateByFactor(GetEffectiveSpeedRatio());
    PullFrameState();
    if (currentFrame != oldFrame) {
        if (beforeHalf && IsPastHalf())
            RaiseEvent(kGfxEventAttackEffective);
        // The frames passed, from the old one by the step: at most one turn
        // of the frames; a step that never meets the new frame reports it alone.
        const int32_t count = animation->GetSpriteCount();
        const int32_t newFrame = currentFrame;
        int32_t passed = 0;
        bool meets = false;
        // The steps are counted before any event is raised, to learn whether they meet the new
        // frame at all. With 8 frames, step 1, old frame 6 and new frame 1 they visit 7, 0 and 1,
        // so passed is 3 and those three frames are reported.
        if (count > 0 && frameStep != 0) {
            int64_t f = oldFrame;
            for (passed = 1; passed <= count; ++passed) {
                f = WrapFrame(f + frameStep, count);
                if (f == newFrame) {
                    meets = true;
                    break;
                }
            }
        }
        if (meets) {
            int64_t f = oldFrame;
            for (int32_t i = 0; i < passed; ++i) {
                f = WrapFrame(f + frameStep, count);
                RaiseFrameEvents(int32_t(f));
            }
        } else {
            RaiseFrameEvents(newFrame);
        }
    }
    // The move has ended; Update takes false as the signal to start the next transition.
    if (!IsPlaying())
        return false;
    PullFrameState();
    EvaluateInterpolator();
    return true;
}

bool CharacterGfx::StartNextTransition(bool playing, bool advanced)
{
    Animation* animation = GetMoveAnimation(currentMove);
    if (lastInput == -4 || lastInput == -3) {
        if (animation) {
            if (lastInput == -4) {
                // -4 plays on to the last frame from the mirrored position: with frames 0 to 9 and
                // the current one 7, it starts at 0 + 9 - 7 = 2. -3 plays from the current frame
                // to the first.
                int32_t from = WrapSub32(WrapAdd32(firstFrame, lastFrame), currentFrame);
                from = from < 0 ? 0 : from > lastFrame ? lastFrame : from;
                animation->PlayOnce(from, lastFrame);
            } else {
                animation->PlayOnce(currentFrame, firstFrame);
            }
        }
        // Replaces the control input, which would otherwise restart this playback in the next
        // update, and queues what follows.
        SetLastInput(-1);
        return true;
    }
    if (!nextTransition || !type)
        return true; // nothing to start
    // A step is reported when a move of actions 0 to 8 has run out, not when -2 cuts it short.
    if (playing && lastInput != -2) {
        for (int action = 0; action <= 8; ++action)
            if (IsMoveOfAction(currentMove, action)) {
                RaiseEvent(kGfxEventStep);
                break;
            }
        if (IsMoveOfAction(currentMove, kActionDeath))
            drawIndex = -2;
    }
    // For -2 SetLastInput has already taken the snapshot; a second one here would record -2 as the
    // input. It precedes the change of automatState below, because replaying the record needs the
    // state the transition started from.
    if (lastInput != -2)
        TakeSnapshot();

    uniMoves.StartTransition();
    // SwapIn and SwapOut both work on the type, so they must enclose ApplySetups, and the table is
    // read from the type between them.
    uniMoves.SwapIn(type);
    const MoveTable table{type->animations.data, type->GetMoveCount()};
    // A move that ran to its end passes on the time its animation had reached, so a late update
    // loses no time between chained moves. In other cases the new move starts now.
    nextTransition->ApplySetups(table, advanced ? animationStartTime : Now());
    uniMoves.SwapOut(type);

    activeTransition = nextTransition;
    automatState = activeTransition->target;
    currentMove = activeTransition->move;
    // The target prepared when the input was queued becomes the position. This must precede the
    // DoCommand below, whose UpdatePosition derives the next target from x and y.
    x = targetX;
    y = targetY;
    actionData = pendingActionData;
    back = pendingBack;
    front = pendingFront;
    // Cleared so that the following transition does not take them over again.
    pendingActionData = nullptr;
    pendingBack = pendingFront = nullptr;
    drawIndex = 0;

    PullFrameState();
    const bool playing2 = IsPlaying();
    moveStartTime = animationStartTime;
    const MoveInfo& info = GetMoveInfo(currentMove);
    // Needs the new currentMove and entry, since the duration and offsets are looked up through
    // them. An inputDx of 64 with an info.dx of -4 gives 60 over the move's duration.
    interpolator.Init(GetMoveDuration(currentMove, true), WrapAdd32(inputDx, info.dx), WrapAdd32(inputDy, info.dy));
    // Queues the follow-up of the new state in case no other input arrives. It sets inputDx and
    // inputDy to 0, so it has to come after the interpolator has used them.
    DoCommand(-1, 0, 0);
    const Animation* started = GetMoveAnimation(currentMove);
    // Overrides the -1 just set: a playing move of six or more frames is marked with -5 until
    // Update finds it past its half.
    lastInput = playing2 && started && started->GetFrameCount() >= 6 ? -5 : -1;

    if (IsMoveOfAction(currentMove, 12))
        RaiseEvent(kGfxEventHit);
    if (playing2) {
        if (IsMoveOfAction(currentMove, kActionDeath))
            RaiseEvent(kGfxEventDeath);
        if (IsMoveOfAction(currentMove, 10) || IsMoveOfAction(currentMove, 14) || IsMoveOfAction(currentMove, 11) ||
            IsMoveOfAction(currentMove, 15))
            RaiseEvent(kGfxEventAttack);
    }
    // Uses up time that has already gone by since the move's start. The result is false just for a
    // move that was playing and is over at once; a held frame counts as started.
    return AdvanceFrames() || !playing2;
}

// ---- times ---------------------------------------------------------------------------------------------

void CharacterGfx::SetStartTime(int64_t time, bool force)
{
    // Keeps the distance between the two start times: with the move at 1000, the animation at 1400
    // and a new time of 5000, the move start becomes 4600.
    moveStartTime = WrapAdd64(time, WrapSub64(moveStartTime, animationStartTime));
    animationStartTime = time;
    for (int32_t i = 0; i < attached.count; ++i)
        if (attached.data[i].animation)
            attached.data[i].animation->SetStartTime(time, force);
    for (Animation* animation : {shadow, ground, back, pendingBack, front, pendingFront, overlay})
        if (animation)
            animation->SetStartTime(time, force);
    if (nextLayer)
        nextLayer->SetStartTime(time, force);
}

void CharacterGfx::ResetCurrentAnimation()
{
    Animation* animation = GetMoveAnimation(currentMove);
    if (!animation)
        return;
    // The animation must hold this character's state before its phase changes, so that the shift
    // is measured from the right start time.
    PushFrameState();
    const int64_t before = animation->startTime;
    animation->RandomizePhase();
    const int64_t shift = WrapSub64(animation->startTime, before);
    PullFrameState();
    // The move start shifts along with the animation, or the interpolated position would no longer
    // match the frame shown.
    moveStartTime = WrapAdd64(moveStartTime, shift);
}

int64_t CharacterGfx::FrameTime(Animation* npAnimation, int32_t frame, int32_t move, Being* npBeing,
                                MoveSpeedFunction npSpeed) const
{
    const Sprite* sprite = npAnimation ? npAnimation->GetSprite(frame) : nullptr;
    // A missing animation or sprite and a negative frame add no time.
    if (!sprite || frame < 0)
        return 0;
    // Going through uint32_t reads a delay with its top bit set as a large positive time, not a
    // negative one.
    const int64_t time = int64_t(uint32_t(sprite->delay));
    return npSpeed ? RoundHalfAway(double(time) * double(npSpeed(move, npBeing))) : time;
}

int64_t CharacterGfx::GetTimeTillSAttackEffective(int attack, bool scale, bool started, Being* npBeing,
                                                  MoveSpeedFunction npSpeed)
{
    if (!type || !type->automat)
        return 0;
    if (IsMoveOfAction(currentMove, kActionDeath))
        return kNoTime;
    if (attack != 1 && attack != 2) {
        Report("Unknown attack number in CharacterGfx::GetTimeTillSAttackEffective");
        return 0;
    }
    // Attack 1 is action 10 requested by input 14, attack 2 is action 11 requested by input 15.
    const int action = attack == 1 ? 10 : 11;
    const int32_t input = attack == 1 ? 14 : 15;
    if (GetFirstMove(GetCreatureType(), action) < 0)
        return kNoTime;
    const Automat& automat = *type->automat;
    auto isWalk = [&](int32_t move) {
        for (int a = 0; a <= 8; ++a)
            if (IsMoveOfAction(move, a))
                return true;
        return false;
    };

    // The search runs on local copies of the transition and state, so the character itself does
    // not step through the automaton.
    const Prechod* transition = activeTransition;
    int32_t state = automatState;
    int64_t total = 0;
    int used = 0;
    bool timeIt = IsMoveOfAction(currentMove, action); // step 2: straight to timing the active one
    // Another move still has to finish first, so its remaining time counts, unless started leaves
    // it out.
    if (!timeIt && !started) {
        const int64_t remaining = GetRemainingMoveTime(false);
        total = npSpeed ? RoundHalfAway(double(remaining) * double(npSpeed(currentMove, npBeing))) : remaining;
    }
    for (;;) {
        if (!timeIt) {
            bool found = false;
            // used runs on across the outer rounds, so the limit holds for the whole search and a
            // cycle that never reaches the attack ends in kNoTime.
            while (used < kMaxAttackTransitions) {
                ++used;
                transition = automat.ProcessInput(input, state);
                if (!transition || !transition->setup)
                    break;
                state = transition->target;
                const int32_t playState = transition->setup->playState;
                // Setups that merely hold a frame take no time and are passed over; with started,
                // so are walk moves.
                if (playState == Animation::PLAY_ONCE || playState == Animation::PLAY_LOOP) {
                    if (started && isWalk(transition->move))
                        continue;
                    found = true;
                    break;
                }
            }
            if (!found) {
                if (used >= kMaxAttackTransitions && transition && transition->setup)
                    return kNoTime;
                break; // no transition or no setup: stop
            }
        }
        timeIt = false;
        if (!transition || !transition->setup)
            break;
        const int32_t m = transition->move;
        Animation* stateAnimation = GetPendingMoveAnimation(state);
        const int32_t stateFrames = stateAnimation ? stateAnimation->GetSpriteCount() : 0;
        int64_t s = transition->setup->start, e = transition->setup->end;
        const int64_t d = transition->setup->step;
        // Negative setup indices count back from the end: -1 with 8 frames is frame 7.
        if (s < 0)
            s += stateFrames;
        if (e < 0)
            e += stateFrames;
        Animation* moveAnimation = GetPendingMoveAnimation(m);
        const int32_t frames = moveAnimation ? moveAnimation->GetSpriteCount() : 0;
        const bool inAction = IsMoveOfAction(m, action);
        // An attack takes effect at its half, the same point IsPastHalf tests, so its timing stops
        // there and not at the setup's end.
        if (inAction)
            e = frames / 2;
        // Adds up the frames strictly between s and e. An attack of 10 frames from 0 by step 1 has
        // e 5 and counts frames 1 to 4. The loop takes at most one turn, in case the step never
        // meets e.
        if (frames > 0 && e != s && e != s + d) {
            int64_t f = s;
            for (int32_t i = 0; i < frames; ++i) {
                f = WrapFrame(f + d, frames);
                if (f == e)
                    break;
                total += FrameTime(moveAnimation, int32_t(f), m, npBeing, npSpeed);
            }
        }
        // The attack is the goal of the search, and its middle frame is not counted. Other moves
        // add their end frame below and the search goes on from their target state.
        if (inAction)
            break;
        if (frames > 0 && e >= 0)
            total += FrameTime(moveAnimation, WrapFrame(e, frames), m, npBeing, npSpeed);
    }
    // A speed function has already scaled the times one by one, so the ratio applies without it
    // alone: 900 at ratio 1.5 becomes 600.
    if (scale && !npSpeed)
        total = RoundHalfAway(double(total) / double(GetEffectiveSpeedRatio()));
    return total;
}
