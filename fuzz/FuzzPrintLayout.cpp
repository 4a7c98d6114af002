// The print layouts of the forms (etc/daz/Velmora/StpTfr1.xml, StpTfr2.xml), read and checked
// whole as the PDF module loads them before drawing a page.
#include "EmExceptions.h"
#include "FuzzSupport.h"
#include "VorUXmlTfr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    try {
        const auto layout = ParsePrintLayout(VelmoraFuzz::Bytes(data, size), QStringLiteral("fuzz.xml"));
        VelmoraFuzz::Expect(layout != nullptr, "an accepted layout is returned");
    } catch (const EEmError&) {
    }
    return 0;
}
