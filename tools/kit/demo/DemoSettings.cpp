// The settings files and the start configuration of the demo.
#include "tools/kit/demo/DemoData.h"

namespace demo {

bool AddDemoSettings(DemoSet& set, std::string* error)
{
    // The menus are laid out for 1024 x 768, so that size needs no scaling.
    const std::string d3dparams = "InitialScreenWidth=1024\r\n"
                                  "InitialScreenHeight=768\r\n"
                                  "StartWindowed=1\r\n"
                                  "LockableBackBuffer=1\r\n"
                                  "WantMotionBlur=1\r\n";
    const std::string gfx = "CreateLogFile=1\r\n"
                            "VideoFileLoadMode=2\r\n";
    // The demo starts its new game straight away.
    const std::string start = DemoNewGameConfig();
    return set.WriteLoose("d3dparams.ini", d3dparams, error) && set.WriteLoose("gfx.ini", gfx, error) &&
           set.WriteLoose(kStartConfigName, start, error);
}

} // namespace demo
