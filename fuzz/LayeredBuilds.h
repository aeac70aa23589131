// The layered characters of the fuzz process's game, each list of layers
// combined once: a being's builder keeps its own char type and layers, with
// the game builder's rules for what changes them, and builds by asking a real
// builder of the same list, kept from being to being, for new graphics. That
// builder's frames are combined the first time; the graphics, their type and
// their moves are made anew by every build, as a builder of the being's own
// would make them, and the casting moves are cut from the frames of the
// being's last build. A player character made anew (an input that adds one,
// or puts one back) otherwise spent most of its time z-combining the same
// frames again.
//
// Installed as the character-graphics factory of the beings made after it;
// everything else goes to the game's factory.
#pragma once

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "world/beings/BeingLinks.h"

namespace fuzz {

class LayeredBuilds final : public CharacterGfxFactory {
public:
    // The real builders kept, the last used first.
    static constexpr size_t kKept = 16;

    explicit LayeredBuilds(CharacterGfxFactory& game) : _game(game) {}

    // Drops the real builders not held by a being's builder (before the
    // game goes: their frames are textures of its device).
    void Clear()
    {
        _kept.clear();
        _unbuilt.reset();
    }

    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char* npChrPath, int loadFlags) override
    {
        return _game.CreateCharacterGfx(npChrPath, loadFlags);
    }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override
    {
        return std::make_unique<Builder>(*this);
    }
    Animation* CreateEffectAnimation(const char* npAniPath) override { return _game.CreateEffectAnimation(npAniPath); }
    void ReleaseEffectAnimation(Animation* animation) override { _game.ReleaseEffectAnimation(animation); }
    std::string GetAbilitySound(const CharType& type, int skillId) override
    {
        return _game.GetAbilitySound(type, skillId);
    }
    BeingMoves* GetMoves(CharType& type) override
    {
        BeingMoves* moves = _game.GetMoves(type);
        if (moves == nullptr)
            return nullptr;
        std::unique_ptr<Moves>& view = _moves[moves];
        if (view == nullptr)
            view = std::make_unique<Moves>(*moves);
        return view.get();
    }
    Animation* LoadAnimation(const char* npAniPath) override { return _game.LoadAnimation(npAniPath); }

private:
    using Real = std::shared_ptr<CharacterGfxBuilder>;

    // A being's builder: the char type and layers as the game's builder
    // keeps them, and the real builder of its last build.
    class Builder final : public CharacterGfxBuilder {
    public:
        explicit Builder(LayeredBuilds& builds) : _builds(builds) {}

        void SetCharType(const char* npBaseName) override
        {
            if (npBaseName == nullptr || *npBaseName == 0 || _type == npBaseName)
                return;
            _type = npBaseName;
            _changed = true;
        }
        void AddLayer(const char* npLayerName) override
        {
            if (npLayerName == nullptr || *npLayerName == 0 ||
                std::find(_layers.begin(), _layers.end(), npLayerName) != _layers.end())
                return;
            _layers.emplace_back(npLayerName);
            _changed = true;
        }
        void RemoveLayer(const char* npLayerName) override
        {
            if (npLayerName == nullptr || *npLayerName == 0)
                return;
            const auto found = std::find(_layers.begin(), _layers.end(), npLayerName);
            if (found == _layers.end())
                return;
            _layers.erase(found);
            _changed = true;
        }
        bool IsChanged() override { return _changed; }
        std::unique_ptr<BeingCharacterGfx> Build(BeingCharacterGfx* npOld) override
        {
            _built = _builds.Find(_type, _layers);
            // The game's builder takes its snapshot (and is no longer
            // changed) whenever there is a char type and a layer to build.
            if (!_type.empty() && !_layers.empty())
                _changed = false;
            return _built != nullptr ? _built->Build(npOld) : nullptr;
        }

        // What the game's moves are given for this builder: the real builder
        // of its last build, or one that never built.
        CharacterGfxBuilder* RealBuilder() { return _built != nullptr ? _built.get() : _builds.Unbuilt(); }

    private:
        LayeredBuilds& _builds;
        std::string _type;
        std::vector<std::string> _layers{CharacterGfxCreator2::kBaseLayer};
        bool _changed = true; // as a new builder
        Real _built;
    };

    // The game's moves of a character type, given the real builders.
    class Moves final : public BeingMoves {
    public:
        explicit Moves(BeingMoves& game) : _game(game) {}

        BMAction* FindWeaponAction(int weaponType, BeingCharacterGfx* npGfx) override
        {
            return _game.FindWeaponAction(weaponType, npGfx);
        }
        BMAction* FindSpellAction(int spell, const ItemRecord* npItem, int seal) override
        {
            return _game.FindSpellAction(spell, npItem, seal);
        }
        MoveSet* AcquireMoveSet(BMAction* npAction, BeingCharacterGfx* npGfx, CharacterGfxBuilder* npBuilder) override
        {
            return _game.AcquireMoveSet(npAction, npGfx, RealOf(npBuilder));
        }
        void ReleaseMoveSet(MoveSet* npSet, bool free) override { _game.ReleaseMoveSet(npSet, free); }
        void ReleaseSealMoves(int seal) override { _game.ReleaseSealMoves(seal); }
        void FreeUnusedMoveSets() override { _game.FreeUnusedMoveSets(); }
        int GetMoveCount(MoveSet* npSet) override { return _game.GetMoveCount(npSet); }
        int GetMoveKind(MoveSet* npSet, int index) override { return _game.GetMoveKind(npSet, index); }
        const UniMove* GetUniMove(MoveSet* npSet, int index) override { return _game.GetUniMove(npSet, index); }
        std::string GetMoveSound(MoveSet* npSet, int index) override { return _game.GetMoveSound(npSet, index); }
        std::string GetSpellSound(int spell, const ItemRecord* npItem, BeingCharacterGfx* npGfx,
                                  CharacterGfxBuilder* npBuilder, int moveIndex) override
        {
            return _game.GetSpellSound(spell, npItem, npGfx, RealOf(npBuilder), moveIndex);
        }

    private:
        static CharacterGfxBuilder* RealOf(CharacterGfxBuilder* npBuilder)
        {
            auto* builder = dynamic_cast<Builder*>(npBuilder);
            return builder != nullptr ? builder->RealBuilder() : npBuilder;
        }

        BeingMoves& _game;
    };

    // The real builder of the char type and layers, made (and built the
    // first time it is asked to) when none is kept; null when the game
    // makes none.
    Real Find(const std::string& type, const std::vector<std::string>& layers)
    {
        std::string key = type;
        for (const std::string& layer : layers)
            key += '\n' + layer;
        for (auto it = _kept.begin(); it != _kept.end(); ++it) {
            if (it->first == key) {
                _kept.splice(_kept.begin(), _kept, it);
                return _kept.front().second;
            }
        }
        Real made(_game.CreateCharacterGfxCreator2());
        if (made == nullptr)
            return nullptr;
        made->SetCharType(type.c_str());
        made->RemoveLayer(CharacterGfxCreator2::kBaseLayer);
        for (const std::string& layer : layers)
            made->AddLayer(layer.c_str());
        _kept.emplace_front(std::move(key), made);
        if (_kept.size() > kKept)
            _kept.pop_back();
        return made;
    }

    CharacterGfxBuilder* Unbuilt()
    {
        if (_unbuilt == nullptr)
            _unbuilt = _game.CreateCharacterGfxCreator2();
        return _unbuilt.get();
    }

    CharacterGfxFactory& _game;
    std::list<std::pair<std::string, Real>> _kept;
    std::unique_ptr<CharacterGfxBuilder> _unbuilt;
    std::unordered_map<BeingMoves*, std::unique_ptr<Moves>> _moves;
};

} // namespace fuzz
