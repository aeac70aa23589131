// The demo's levels-information table.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/LevelsInfoWriter.h"

namespace demo {

// Packs the generated table's bytes unchanged; it always returns true and leaves the error text
// alone.
bool AddDemoLevelsInfo(DemoSet& set, std::string*)
{
    const std::vector<uint8_t> table = DemoLevelsInfoBytes();
    set.Pack("Data\\LevelsInfo.txt", std::string(table.begin(), table.end()));
    return true;
}

} // namespace demo
