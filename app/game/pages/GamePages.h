// The game's side of the rules engine's book, journal, panel and item-info
// pages: the HUD's text windows and panels, the pause, the journal and the
// local character, reached through the application when each call is made.
#pragma once

#include <memory>

class Application;
class RulesPages;

std::unique_ptr<RulesPages> MakeGamePages(Application& app);
