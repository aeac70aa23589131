// The world-state message's links to the application's running game.
#pragma once

class WorldStateLinks;

WorldStateLinks* GameWorldStateLinks();
