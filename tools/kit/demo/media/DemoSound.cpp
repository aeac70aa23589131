// The sound tables of the demo.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

// Builds a table with one echo effect of two delayed parts and packs its bytes; its one path
// returns true, so the error string stays unused.
bool AddDemoSound(DemoSet& set, std::string*)
{
    TagTableWriter effects;
    effects.Element(u"version", {}, u"1.0").NewLine();
    effects.Open(u"effect", {{u"name", u"Cave"}}).Open(u"echo", {{u"feedback", u"40"}});
    effects.Element(u"part", {{u"delay", u"120"}, {u"left", u"80"}, {u"right", u"60"}}, u"");
    effects.Element(u"part", {{u"delay", u"260"}, {u"left", u"40"}, {u"right", u"50"}}, u"");
    // The first Close ends the echo, the second the effect around it.
    effects.Close().Close().NewLine();
    const std::vector<uint8_t> bytes = effects.Bytes();
    set.Pack("Data\\SndEffs.txt", std::string(bytes.begin(), bytes.end()));
    return true;
}

} // namespace demo
