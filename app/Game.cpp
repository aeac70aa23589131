/*
 * Creates the user interface together with the session object and deletes it with that object, so
 * ui can be used for as long as the session lives; SetState stores the number it is given without
 * a range check.
 */
#include "app/Game.h"

#include "app/Placeholder.h"
#include "ui/UI.h"

Game::Game() { ui = new UI; }

Game::~Game()
{
    delete ui;
    ui = nullptr;
}

bool Game::Init() { TM_PLACEHOLDER(false); }
bool Game::Update() { TM_PLACEHOLDER(true); }
void Game::Render() { TM_PLACEHOLDER_VOID(); }
bool Game::IsInGame() { TM_PLACEHOLDER(false); }

bool Game::SetState(int32_t newState, bool resetPage)
{
    state = newState;
    TM_PLACEHOLDER(true);
}

void Game::ShowStateUI() { TM_PLACEHOLDER_VOID(); }
bool Game::NewGame() { TM_PLACEHOLDER(false); }
void Game::StopAmbientSounds(int32_t area) { TM_PLACEHOLDER_VOID(); }
void Game::Pause(int reason) { TM_PLACEHOLDER_VOID(); }
void Game::Resume(int reason) { TM_PLACEHOLDER_VOID(); }
int32_t Game::GetLocalPlayerLevelIndex() { TM_PLACEHOLDER(-1); }
