#include "media/DirectShowPlayer/DirectShowPlayer.h"

namespace Orvel {

DirectShowPlayer::DirectShowPlayer() = default;
DirectShowPlayer::~DirectShowPlayer() = default;

} // namespace Orvel
