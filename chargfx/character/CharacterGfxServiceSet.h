// The character graphics' answers to the scene's requests (loading types and
// layer parts for the caches, starting preloads, making characters).
#pragma once

// Registers them with the scene (at start-up, before the caches are used).
void RegisterCharacterGfxServices();
