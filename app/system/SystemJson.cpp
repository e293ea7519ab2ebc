/*
 * Lists the dump's fields once, in dumpFields, and lets json::writeFields apply that list to build
 * the JSON value.
 */
#include "app/system/SystemJson.h"

#include "VavirAzozuzOda/compositor/CompositorJson.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/output/OutputJson.h"
#include "VavirAzozuzOda/session/SessionJson.h"
#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The quoted keys are separate from the member names: renaming a member leaves the JSON as it is,
// while changing a key changes it for whoever reads the export.
constexpr auto dumpFields = [](auto& io, auto& d) {
    io.field("app", d.app);
    io.field("os", d.os);
    io.field("settings", d.settings, decodeEncodingSettings);
    io.field("destinations", d.destinations);
    io.field("outputs", d.outputs, decodeOutputStats);
    io.field("encoders", d.encoders, decodeEncoderStats);
    io.field("compositor", d.compositor, decodeCompositorStats);
    io.field("cpu", d.cpu);
    io.field("memoryMB", d.memoryMB);
    io.field("mixer", d.mixer);
    io.field("thermal", d.thermal);
};
} // namespace

Json toJson(const DiagnosticsDump& dump) {
    return json::writeFields(dump, dumpFields);
}

} // namespace divezuz
