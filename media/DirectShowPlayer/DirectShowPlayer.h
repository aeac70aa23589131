// The video player of the cut-scenes: builds a playback graph for a file or
// a data source and plays it in a window.
#pragma once

namespace Orvel {

class DirectShowPlayer {
public:
    DirectShowPlayer();
    ~DirectShowPlayer();
    DirectShowPlayer(const DirectShowPlayer&) = delete;
    DirectShowPlayer& operator=(const DirectShowPlayer&) = delete;
};

} // namespace Orvel
