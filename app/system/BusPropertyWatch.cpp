/*
 * Turns D-Bus signals into one flag that a polling caller reads and clears. Two matches, one for
 * property changes at the object path and one for the service name changing owner, share a
 * callback that sets the flag. The signals carry no values to the caller, who fetches them with
 * stringProperty.
 */
#include "app/system/BusPropertyWatch.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace divezuz {

namespace {

// Returning 0 lets sd-bus pass the message on to other handlers.
int noteChange(sd_bus_message*, void* dirty, sd_bus_error*) {
    *static_cast<bool*>(dirty) = true;
    return 0;
}

} // namespace

BusPropertyWatch::BusPropertyWatch(sd_bus* bus, const char* service, const char* path)
    : bus_(bus), service_(service), path_(path) {
    if (!bus_) return;
    // The slots keep the address of dirty_, so the object must stay where it is while they exist.
    // The null sender leaves the match to path, interface and member.
    sd_bus_match_signal(bus_, &changed_, nullptr, path, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &noteChange, &dirty_);
    // The service may start (or restart) after us, or stop.
    const std::string owner = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0='" +
                              service_ + "'";
    sd_bus_add_match(bus_, &owner_, owner.c_str(), &noteChange, &dirty_);
}

// Releasing the slots removes the matches before dirty_ goes away. Null slots, as after a null
// bus, are accepted.
BusPropertyWatch::~BusPropertyWatch() {
    sd_bus_slot_unref(changed_);
    sd_bus_slot_unref(owner_);
}

// Several signals between two calls count as one change.
bool BusPropertyWatch::takeChange() {
    const bool changed = dirty_;
    dirty_ = false;
    return changed;
}

std::optional<std::string> BusPropertyWatch::stringProperty(const char* interface, const char* name) const {
    if (!bus_) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    int r =
        sd_bus_get_property_string(bus_, service_.c_str(), path_.c_str(), interface, name, &error, &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    // sd-bus allocates the string and leaves it to the caller, hence the copy and the free.
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

} // namespace divezuz
