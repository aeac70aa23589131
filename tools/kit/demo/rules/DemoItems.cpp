// The demo's item table and item descriptions.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/world/ItemTableWriter.h"

namespace demo {

bool AddDemoItems(DemoSet& set, std::string*)
{
    // Both tables arrive as byte vectors and are copied byte for byte into the strings Pack takes,
    // so zero bytes in them are kept.
    const std::vector<uint8_t> table = DemoItemTable();
    const std::vector<uint8_t> descriptions = DemoItemDescriptions();
    set.Pack("Data\\main.itm", std::string(table.begin(), table.end()));
    set.Pack("Local\\itdesc.txt", std::string(descriptions.begin(), descriptions.end()));
    return true;
}

} // namespace demo
