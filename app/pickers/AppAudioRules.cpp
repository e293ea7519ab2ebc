/*
 * Turns a registry snapshot into the picker's rows and finds the row that was picked. One pass
 * over the nodes fills each entry's gaps from the client that owns the node and keeps one entry
 * per binary; our own binaries are then removed and the rest sorted. Since a binary is unique
 * among the entries, chosenApp needs only that string to find one.
 */
#include "app/pickers/AppAudioRules.h"

#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <set>

namespace divezuz::pickers {

namespace {

constexpr std::string_view playingStream = "Stream/Output/Audio";

} // namespace

std::vector<AppAudioEntry> appAudioEntries(const std::vector<PipeWireNode>& nodes,
                                           const std::vector<PipeWireClient>& clients,
                                           std::optional<int> ownPID, bool scriptedRun) {
    // Null for a node without a client id or with one not in the snapshot.
    auto clientOf = [&](const PipeWireNode& node) -> const PipeWireClient* {
        if (!node.clientId) return nullptr;
        auto it = std::find_if(clients.begin(), clients.end(),
                               [&](const PipeWireClient& c) { return c.id == *node.clientId; });
        return it == clients.end() ? nullptr : &*it;
    };
    std::vector<AppAudioEntry> entries;
    std::set<std::string> ours;
    for (const PipeWireNode& node : nodes) {
        if (node.mediaClass != playingStream) continue;
        const PipeWireClient* client = clientOf(node);
        AppAudioEntry entry;
        entry.binary = !node.binary.empty() ? node.binary : (client ? client->binary : std::string());
        // The binary is the row's key, so a stream that has none on either side can't be offered.
        if (entry.binary.empty()) continue;
        if (ownPID && client && client->pid == ownPID) {
            // Our own preview and monitoring streams: the binary is ours, whatever else plays it.
            ours.insert(entry.binary);
            continue;
        }
        entry.name = !node.appName.empty() ? node.appName : (client ? client->appName : std::string());
        if (entry.name.empty()) entry.name = entry.binary;
        entry.iconName = !node.iconName.empty() ? node.iconName : (client ? client->iconName : std::string());
        // The first stream of a binary supplies the name and icon; later ones are dropped even if
        // theirs differ.
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const AppAudioEntry& e) { return e.binary == entry.binary; });
        if (same == entries.end()) entries.push_back(std::move(entry));
    }
    // Done after the loop because another process's stream of our binary may come before ours, and
    // is then already in entries.
    std::erase_if(entries, [&](const AppAudioEntry& e) { return ours.contains(e.binary); });
    std::stable_sort(entries.begin(), entries.end(), [](const AppAudioEntry& a, const AppAudioEntry& b) {
        return localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    // Tested after the removal, so a scripted run in which only our own streams play still gets
    // the demo row.
    if (entries.empty() && scriptedRun)
        entries.push_back({std::string(demoAppBinary), std::string(demoAppName), {}});
    return entries;
}

std::optional<AppAudioEntry> chosenApp(const std::vector<AppAudioEntry>& entries,
                                       const std::optional<std::string>& selection) {
    if (!selection) return std::nullopt;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const AppAudioEntry& e) { return e.binary == *selection; });
    if (it == entries.end()) return std::nullopt;
    return *it;
}

} // namespace divezuz::pickers
